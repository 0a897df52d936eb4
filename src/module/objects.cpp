// Creation of the three classes' objects and of result values.
#include "module/objects.hpp"

#include <new>
#include <string>

namespace vellory::py {
namespace {

// Allocates the object and constructs only its borrow counter, at zero; the caller must construct
// the value field in place before the object is used. A null type passes through with its
// exception already set.
template <typename Obj>
Obj* allocate(PyTypeObject* type) {
    if (!type) return nullptr;
    PyObject* raw = type->tp_alloc(type, 0);
    if (!raw) return nullptr;
    auto* obj = reinterpret_cast<Obj*>(raw);
    new (&obj->borrow) BorrowCounter(0);
    return obj;
}

}  // namespace

PyObject* new_book_object(PyTypeObject* type, Book book) {
    auto* obj = allocate<BookObject>(type);
    if (!obj) return nullptr;
    new (&obj->book) Book(std::move(book));
    return reinterpret_cast<PyObject*>(obj);
}

PyObject* new_item_object(SharedItem item) {
    auto* obj = allocate<ItemObject>(ItemObject::type());
    if (!obj) return nullptr;
    new (&obj->item) SharedItem(std::move(item));
    return reinterpret_cast<PyObject*>(obj);
}

PyObject* new_toc_entry_object(TocEntry value) {
    auto* obj = allocate<TocEntryObject>(TocEntryObject::type());
    if (!obj) return nullptr;
    new (&obj->value) TocEntry(std::move(value));
    return reinterpret_cast<PyObject*>(obj);
}

PyObject* to_str(std::string_view text) {
    // surrogatepass lets lone surrogates encoded in the text decode into the str instead of
    // raising UnicodeDecodeError.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
}

PyObject* to_bool(bool value) { return Py_NewRef(value ? Py_True : Py_False); }

PyObject* to_bytes(std::span<const uint8_t> bytes) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* toc_list(const std::vector<TocEntry>& entries) {
    // Deep copies are made first and each is moved into its own object, so the returned entries
    // share nothing with entries.
    std::vector<TocEntry> copies = deep_copy(entries);
    return make_list(copies.size(), [&](size_t i) { return new_toc_entry_object(std::move(copies[i])); });
}

// On failure the original exception is normalised and attached as the cause of a RuntimeError
// naming the class; if that RuntimeError cannot be built, its own error stays pending.
PyTypeObject* create_type(PyType_Spec* spec, const char* class_name) {
    PyObject* type = PyType_FromSpec(spec);
    if (type) return reinterpret_cast<PyTypeObject*>(type);
    PyObject *etype, *value, *tb;
    PyErr_Fetch(&etype, &value, &tb);
    PyErr_NormalizeException(&etype, &value, &tb);
    std::string message = std::string("An error occurred while initializing class ") + class_name;
    PyObject* error = PyObject_CallFunction(PyExc_RuntimeError, "s", message.c_str());
    if (error) {
        if (value) {
            // PyException_SetCause takes over one reference, so the extra one keeps value alive
            // for the Py_XDECREF below.
            Py_INCREF(value);
            PyException_SetCause(error, value);
        }
        PyErr_SetObject(PyExc_RuntimeError, error);
        Py_DECREF(error);
    }
    Py_XDECREF(etype);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return nullptr;
}

}  // namespace vellory::py
