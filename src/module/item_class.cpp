// The EpubItem class: one shared reference to an item record. No constructor
// (instances come only from EpubBook's item queries), no docstring.
#include "model/item_text.hpp"
#include "module/convert.hpp"
#include "module/objects.hpp"

namespace vellory::py {
namespace {

using BorrowKind::Shared;

// Each call builds a new bytes object from the item's content, so callers never share its storage.
PyObject* get_content(ItemObject* self) { return to_bytes(self->item->bytes().span()); }
// The item type is returned as its plain integer value.
PyObject* get_type(ItemObject* self) { return PyLong_FromLong(static_cast<long>(self->item->item_type)); }
PyObject* get_name(ItemObject* self) { return to_str(self->item->href); }
PyObject* get_id(ItemObject* self) { return to_str(self->item->id); }
PyObject* get_media_type(ItemObject* self) { return to_str(self->item->media_type); }

// An empty optional from item_text becomes None; otherwise the text becomes a new str.
PyObject* get_text(ItemObject* self) {
    std::optional<std::string> text = item_text(*self->item);
    return text ? to_str(*text) : Py_NewRef(Py_None);
}

// Example: id "c1", href "a.xhtml" and type 9 give EpubItem(id='c1', href='a.xhtml', type=9); the
// type prints as an unsigned number.
PyObject* item_repr(ItemObject* self) {
    const ItemData& item = *self->item;
    std::string text = "EpubItem(id='" + item.id + "', href='" + item.href +
                       "', type=" + std::to_string(static_cast<unsigned>(item.item_type)) + ")";
    return to_str(text);
}

// Expands to the wrapped function plus the METH_NOARGS flag; each getter runs through
// noargs_method under a Shared borrow of the object.
#define NOARGS(body) as_cfunction(&noargs_method<ItemObject, Shared, body>), METH_NOARGS

PyMethodDef item_methods[] = {
    {"get_content", NOARGS(get_content), "get_content($self)\n--\n\nReturn the raw content as bytes."},
    {"get_type", NOARGS(get_type), "get_type($self)\n--\n\nReturn the item type as a u8 constant."},
    {"get_name", NOARGS(get_name), "get_name($self)\n--\n\nReturn the item's href (file name within the EPUB)."},
    {"get_id", NOARGS(get_id), "get_id($self)\n--\n\nReturn the item's manifest ID."},
    {"get_media_type", NOARGS(get_media_type), "get_media_type($self)\n--\n\nReturn the item's media type."},
    {"get_text", NOARGS(get_text),
     "get_text($self)\n--\n\nFor XHTML/HTML items, extract text content (strips tags)."},
    {nullptr, nullptr, 0, nullptr},
};

#undef NOARGS

PyType_Slot item_slots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&repr_slot<ItemObject, Shared, item_repr>)},
    {Py_tp_methods, item_methods},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_object<ItemObject>)},
    {0, nullptr},
};

// Py_TPFLAGS_DISALLOW_INSTANTIATION makes EpubItem() raise TypeError, so instances are made from C
// code such as new_item_object.
PyType_Spec item_spec = {
    "builtins.EpubItem", sizeof(ItemObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, item_slots,
};

}  // namespace

// The class object is made on the first call and kept for the process; a failed creation leaves
// the holder null, so the next call tries again.
PyTypeObject* ItemObject::type() {
    static PyTypeObject* holder = nullptr;
    if (!holder) holder = create_type(&item_spec, "EpubItem");
    return holder;
}

}  // namespace vellory::py
