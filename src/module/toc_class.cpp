// The TocEntry class: an object that owns one table-of-contents value. Every
// crossing between Python and a book copies the whole subtree.
#include "module/convert.hpp"
#include "module/objects.hpp"
#include "module/signature.hpp"

namespace vellory::py {
namespace {

using BorrowKind::Shared;

// Two of the three names are required; an absent children argument stays an empty vector.
VELLORY_SIGNATURE(kNew, "TocEntry", "__new__", 2, "title", "href", "children");
// Builds the object for whatever type is passed, constructing the borrow counter first and then
// the value; the converted children are moved in, not copied again.
PyObject* toc_new(PyTypeObject* type, std::string_view title, std::string_view href, std::vector<TocEntry>& children) {
    PyObject* raw = type->tp_alloc(type, 0);
    if (!raw) return nullptr;
    auto* obj = reinterpret_cast<TocEntryObject*>(raw);
    new (&obj->borrow) BorrowCounter(0);
    new (&obj->value) TocEntry(std::string(title), std::string(href), std::move(children));
    return raw;
}

// Example: title "One" and href "a.xhtml" give TocEntry(title='One', href='a.xhtml'); children are
// not shown.
PyObject* toc_repr(TocEntryObject* self) {
    return to_str("TocEntry(title='" + self->value.title + "', href='" + self->value.href + "')");
}

PyObject* get_title(TocEntryObject* self) { return to_str(self->value.title); }
PyObject* get_href(TocEntryObject* self) { return to_str(self->value.href); }
// Returns a new list of deep copies, so changing them leaves this entry unchanged.
PyObject* get_children(TocEntryObject* self) { return toc_list(self->value.children); }

// No setters are given, so assigning any of these attributes raises AttributeError.
PyGetSetDef toc_getset[] = {
    {"title", &getter<TocEntryObject, Shared, get_title>, nullptr, "", nullptr},
    {"href", &getter<TocEntryObject, Shared, get_href>, nullptr, "", nullptr},
    {"children", &getter<TocEntryObject, Shared, get_children>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each children element must be a TocEntry and is deep-copied under its own shared borrow.
PyType_Slot toc_slots[] = {
    {Py_tp_doc, const_cast<char*>("TocEntry(title, href, children=...)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(&constructor<kNew, toc_new, Text, Text, SequenceOf<TocElement>>)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr_slot<TocEntryObject, Shared, toc_repr>)},
    {Py_tp_getset, toc_getset},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_object<TocEntryObject>)},
    {0, nullptr},
};

PyType_Spec toc_spec = {"builtins.TocEntry", sizeof(TocEntryObject), 0, Py_TPFLAGS_DEFAULT, toc_slots};

}  // namespace

PyTypeObject* TocEntryObject::type() {
    static PyTypeObject* holder = nullptr;
    if (!holder) holder = create_type(&toc_spec, "TocEntry");
    return holder;
}

}  // namespace vellory::py
