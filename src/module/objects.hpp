// The three classes' object records and their process-wide type holders.
// Each record is the object header, the borrow counter and the value the
// class holds, constructed in place after allocation and destroyed before
// the memory is freed.
#pragma once

#include <Python.h>

#include "model/book.hpp"
#include "module/boundary.hpp"

namespace vellory::py {

struct BookObject {
    PyObject_HEAD
    BorrowCounter borrow;
    Book book;
    static PyTypeObject* type();  // null with an exception set when creation fails
};

struct ItemObject {
    PyObject_HEAD
    BorrowCounter borrow;
    SharedItem item;
    static PyTypeObject* type();
};

struct TocEntryObject {
    PyObject_HEAD
    BorrowCounter borrow;
    TocEntry value;
    static PyTypeObject* type();
};

// New objects owning a value (null with an exception set on failure).
PyObject* new_book_object(PyTypeObject* type, Book book);
PyObject* new_item_object(SharedItem item);
PyObject* new_toc_entry_object(TocEntry value);

// A new list of `n` elements made by `make(i)` (new references, or null
// with an exception set, which drops the list).
template <typename Make>
PyObject* make_list(size_t n, Make make) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (!list) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        PyObject* element = make(i);
        if (!element) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), element);
    }
    return list;
}

// The deallocation slot of each class: destroy the value, free the object,
// release the object's reference to its heap type (also for subclasses).
template <typename Obj>
void dealloc_object(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<Obj*>(self)->~Obj();
    type->tp_free(self);
    Py_DECREF(type);
}

// Results.
PyObject* to_str(std::string_view text);
PyObject* to_bool(bool value);
PyObject* to_bytes(std::span<const uint8_t> bytes);
PyObject* toc_list(const std::vector<TocEntry>& entries);

// Creating a type from its spec, wrapping a failure in "An error occurred
// while initializing class <name>".
PyTypeObject* create_type(PyType_Spec* spec, const char* class_name);

}  // namespace vellory::py
