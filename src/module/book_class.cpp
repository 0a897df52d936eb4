// The EpubBook class: construction, repr, the context-manager pair, queries,
// editing and validation. Each method is its parameter description plus a
// body over native values; conversions and borrows happen in the boundary.
#include <memory>
#include <string>

#include "markdown/book_markdown.hpp"
#include "model/editing.hpp"
#include "model/validate.hpp"
#include "module/convert.hpp"
#include "module/objects.hpp"
#include "module/signature.hpp"

namespace vellory::py {
namespace {

using BorrowKind::Exclusive;
using BorrowKind::Shared;

// --- bodies ----------------------------------------------------------------

inline constexpr Signature kNew{"EpubBook", "__new__", {}, 0};

// Builds an empty Book and wraps it in a new object of `type`, which may be a subclass because the
// spec sets Py_TPFLAGS_BASETYPE. kNew names no parameters, so `EpubBook(1)` fails in match_tuple
// with "EpubBook.__new__() takes 0 positional arguments but 1 was given".
PyObject* book_new(PyTypeObject* type) { return new_book_object(type, Book{}); }

// Uses the first DC title value. A book titled Moby gives `EpubBook(title='Moby')`, and a book
// without a title gives `EpubBook(title='<untitled>')`.
PyObject* book_repr(BookObject* self) {
    auto title = first_dc_value(self->book.metadata, "title");
    std::string text = "EpubBook(title='";
    text += title ? *title : std::string_view("<untitled>");
    text += "')";
    return to_str(text);
}

// Builds a Python list of item objects in the order of `items`. The pointers refer into the book,
// so this must run while the caller's borrow is held.
PyObject* item_list(const std::vector<const SharedItem*>& items) {
    return make_list(items.size(), [&](size_t i) { return new_item_object(*items[i]); });
}

// Collects a pointer to every item in manifest order without building a separate copy of the
// vector, then hands them to item_list.
PyObject* get_items(BookObject* self) {
    std::vector<const SharedItem*> all;
    all.reserve(self->book.items.size());
    for (const SharedItem& item : self->book.items) all.push_back(&item);
    return item_list(all);
}

VELLORY_SIGNATURE(kGetItemsOfType, "EpubBook", "get_items_of_type", 1, "item_type");
// Compares each item's type enum, narrowed to uint8_t, with the converted Byte argument. An
// unknown value simply matches nothing and yields an empty list, not an error.
PyObject* get_items_of_type(BookObject* self, uint8_t item_type) {
    std::vector<const SharedItem*> matching;
    for (const SharedItem& item : self->book.items)
        if (static_cast<uint8_t>(item->item_type) == item_type) matching.push_back(&item);
    return item_list(matching);
}

// A missing item becomes a new reference to None rather than an exception.
PyObject* item_or_none(const SharedItem* item) { return item ? new_item_object(*item) : Py_NewRef(Py_None); }

VELLORY_SIGNATURE(kGetItemWithId, "EpubBook", "get_item_with_id", 1, "item_id");
PyObject* get_item_with_id(BookObject* self, std::string_view id) {
    return item_or_none(self->book.shared_with_id(id));
}

VELLORY_SIGNATURE(kGetItemWithHref, "EpubBook", "get_item_with_href", 1, "href");
PyObject* get_item_with_href(BookObject* self, std::string_view href) {
    return item_or_none(self->book.shared_with_href(href));
}

// Converts an attribute map to a fresh dict. PyDict_SetItem does not steal references, so both key
// and value are released after each insert. On any failure, everything built so far is released
// and null is returned with the exception set.
PyObject* attributes_dict(const AttributeMap& attributes) {
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    for (const auto& [key, value] : attributes) {
        PyObject* k = to_str(key);
        PyObject* v = k ? to_str(value) : nullptr;
        if (!v || PyDict_SetItem(dict, k, v) < 0) {
            Py_XDECREF(k);
            Py_XDECREF(v);
            Py_DECREF(dict);
            return nullptr;
        }
        Py_DECREF(k);
        Py_DECREF(v);
    }
    return dict;
}

VELLORY_SIGNATURE(kGetMetadata, "EpubBook", "get_metadata", 2, "namespace", "name");
// An unknown namespace/name pair gives an empty list, because the size is 0 and the lambda is
// never called. Each element is a (value, attributes) tuple. PyTuple_Pack takes its own
// references, so the lambda drops its two locals in every case and returns null if any step
// failed.
PyObject* get_metadata(BookObject* self, std::string_view ns, std::string_view name) {
    const MetadataList* list = find_metadata(self->book.metadata, ns, name);
    return make_list(list ? list->size() : 0, [&](size_t i) -> PyObject* {
        const MetadataEntry& entry = (*list)[i];
        PyObject* value = to_str(entry.value);
        PyObject* attrs = value ? attributes_dict(entry.attributes) : nullptr;
        PyObject* pair = attrs ? PyTuple_Pack(2, value, attrs) : nullptr;
        Py_XDECREF(value);
        Py_XDECREF(attrs);
        return pair;
    });
}

// Each spine entry becomes an (idref, bool) tuple. Py_True and Py_False are packed directly, and
// PyTuple_Pack adds the references they need.
PyObject* get_spine(BookObject* self) {
    const auto& spine = self->book.spine;
    return make_list(spine.size(), [&](size_t i) -> PyObject* {
        PyObject* idref = to_str(spine[i].idref);
        PyObject* pair = idref ? PyTuple_Pack(2, idref, spine[i].linear ? Py_True : Py_False) : nullptr;
        Py_XDECREF(idref);
        return pair;
    });
}

PyObject* get_toc(BookObject* self) { return toc_list(self->book.toc); }

PyObject* to_markdown(BookObject* self) { return to_str(markdown::book_to_markdown(self->book)); }

// Returns self as a new reference, so `with EpubBook() as b` binds the same object.
PyObject* enter(BookObject* self) { return Py_NewRef(reinterpret_cast<PyObject*>(self)); }

VELLORY_SIGNATURE(kExit, "EpubBook", "__exit__", 3, "_exc_type", "_exc_val", "_exc_tb");
// Returning False leaves any exception raised inside the with-block propagating. No state is
// touched.
PyObject* exit(BookObject*, PyObject*, PyObject*, PyObject*) { return Py_NewRef(Py_False); }

// Each issue text becomes one list element, so an empty list means validate_book reported nothing.
PyObject* validate(BookObject* self) {
    std::vector<std::string> issues = validate_book(self->book);
    return make_list(issues.size(), [&](size_t i) { return to_str(issues[i]); });
}

VELLORY_SIGNATURE(kSetIdentifier, "EpubBook", "set_identifier", 1, "identifier");
VELLORY_SIGNATURE(kSetTitle, "EpubBook", "set_title", 1, "title");
VELLORY_SIGNATURE(kSetLanguage, "EpubBook", "set_language", 1, "lang");

// The Dublin Core field name is a template argument, so one body serves all three setters. The
// names must be arrays with linkage, which is why kIdentifier and the others are namespace-scope
// constexpr arrays. An empty attribute map is passed each time.
template <const char* Name>
PyObject* set_dc(BookObject* self, std::string_view value) {
    set_dc_metadata(self->book.metadata, Name, std::string(value), {});
    Py_RETURN_NONE;
}
inline constexpr char kIdentifier[] = "identifier";
inline constexpr char kTitle[] = "title";
inline constexpr char kLanguage[] = "language";

VELLORY_SIGNATURE(kAddAuthor, "EpubBook", "add_author", 1, "name", "file_as", "role", "uid");
// Only the optional arguments the caller gave become attributes. For example, `add_author("A",
// role="aut")` appends a DC creator "A" with the single attribute opf:role=aut. The optionals are
// moved out because the boundary owns the converted values for the duration of the call.
PyObject* add_author(BookObject* self, std::string_view name, std::optional<std::string>& file_as,
                     std::optional<std::string>& role, std::optional<std::string>& uid) {
    AttributeMap attributes;
    if (file_as) attributes.set("opf:file-as", std::move(*file_as));
    if (role) attributes.set("opf:role", std::move(*role));
    if (uid) attributes.set("id", std::move(*uid));
    append_metadata_entry(self->book.metadata, "DC", "creator", std::string(name), std::move(attributes));
    Py_RETURN_NONE;
}

VELLORY_SIGNATURE(kAddMetadata, "EpubBook", "add_metadata", 3, "namespace", "name", "value", "others");
PyObject* add_metadata(BookObject* self, std::string_view ns, std::string_view name, std::string_view value,
                       std::optional<AttributeMap>& others) {
    // An absent `others` becomes an empty AttributeMap, so the entry is still appended.
    append_metadata_entry(self->book.metadata, ns, name, std::string(value),
                          others ? std::move(*others) : AttributeMap{});
    Py_RETURN_NONE;
}

VELLORY_SIGNATURE(kAddItemRaw, "EpubBook", "add_item_raw", 5, "id", "href", "media_type", "content", "item_type",
                  "properties");
PyObject* add_item_raw(BookObject* self, std::string_view id, std::string_view href, std::string_view media_type,
                       ByteBuffer& content, uint8_t item_type, std::optional<std::string>& properties) {
    // Content and properties are moved into the book. The item type arrives already narrowed to a
    // byte by the Byte converter.
    append_raw_item(self->book, std::string(id), std::string(href), std::string(media_type), std::move(content),
                    item_type, std::move(properties));
    Py_RETURN_NONE;
}

VELLORY_SIGNATURE(kSetCover, "EpubBook", "set_cover", 2, "file_name", "content");
PyObject* set_cover_body(BookObject* self, std::string_view file_name, ByteBuffer& content) {
    set_cover(self->book, std::string(file_name), std::move(content));
    Py_RETURN_NONE;
}

VELLORY_SIGNATURE(kSetToc, "EpubBook", "_set_toc_from_entries", 1, "entries");
PyObject* set_toc(BookObject* self, std::vector<TocEntry>& entries) {
    // Replaces the whole table of contents. The entries were fully converted before the exclusive
    // borrow let this body run.
    self->book.toc = std::move(entries);
    Py_RETURN_NONE;
}

VELLORY_SIGNATURE(kSetSpine, "EpubBook", "_set_spine_from_entries", 1, "entries");
// Builds the new spine completely before assigning it, replacing the old spine wholesale. Each
// (idref, linear) pair becomes a SpineEntry whose middle field is left empty.
PyObject* set_spine(BookObject* self, std::vector<std::pair<std::string, bool>>& entries) {
    std::vector<SpineEntry> spine;
    spine.reserve(entries.size());
    for (auto& [idref, linear] : entries) spine.push_back({std::move(idref), std::nullopt, linear});
    self->book.spine = std::move(spine);
    Py_RETURN_NONE;
}

// --- the class ---------------------------------------------------------------

#define FAST(sig, borrow, body, ...) \
    as_cfunction(&fastcall_method<sig, BookObject, borrow, body, __VA_ARGS__>), METH_FASTCALL | METH_KEYWORDS
// FAST and NOARGS each expand to two initializers: the generated entry point and its
// calling-convention flags. Readers are registered with a Shared borrow and mutators with
// Exclusive. The converter list must match the signature's names one for one, which convert_all
// checks with static_assert.
#define NOARGS(borrow, body) as_cfunction(&noargs_method<BookObject, borrow, body>), METH_NOARGS

// Each docstring starts with "name($self, ...)\n--\n\n", the form CPython splits into
// __text_signature__ for inspect. The table ends with the all-null sentinel the interpreter
// requires.
PyMethodDef book_methods[] = {
    {"get_items", NOARGS(Shared, get_items), "get_items($self)\n--\n\nReturn all items in the book."},
    {"get_items_of_type", FAST(kGetItemsOfType, Shared, get_items_of_type, Byte),
     "get_items_of_type($self, item_type)\n--\n\nReturn items matching the given type constant (e.g., ITEM_IMAGE = 1)."},
    {"get_item_with_id", FAST(kGetItemWithId, Shared, get_item_with_id, Text),
     "get_item_with_id($self, item_id)\n--\n\nGet an item by its manifest ID."},
    {"get_item_with_href", FAST(kGetItemWithHref, Shared, get_item_with_href, Text),
     "get_item_with_href($self, href)\n--\n\nGet an item by its href."},
    {"get_metadata", FAST(kGetMetadata, Shared, get_metadata, Text, Text),
     "get_metadata($self, namespace, name)\n--\n\nGet metadata values for a given namespace and field.\n"
     "Returns list of (value, attributes_dict) tuples."},
    {"get_spine", NOARGS(Shared, get_spine), "get_spine($self)\n--\n\nGet the spine as a list of (idref, linear) tuples."},
    {"to_markdown", NOARGS(Shared, to_markdown),
     "to_markdown($self)\n--\n\nConvert the book to a single Markdown string (spine order)."},
    {"__enter__", NOARGS(Shared, enter), "__enter__($self)\n--\n\n"},
    {"__exit__", FAST(kExit, Shared, exit, AnyObject, AnyObject, AnyObject),
     "__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n"},
    {"validate", NOARGS(Shared, validate),
     "validate($self)\n--\n\nValidate the book against EPUB spec requirements.\n"
     "Returns a list of issue descriptions (empty = valid)."},
    {"set_identifier", FAST(kSetIdentifier, Exclusive, set_dc<kIdentifier>, Text),
     "set_identifier($self, identifier)\n--\n\nSet the book's unique identifier (DC:identifier)."},
    {"set_title", FAST(kSetTitle, Exclusive, set_dc<kTitle>, Text),
     "set_title($self, title)\n--\n\nSet the book's title (DC:title)."},
    {"set_language", FAST(kSetLanguage, Exclusive, set_dc<kLanguage>, Text),
     "set_language($self, lang)\n--\n\nSet the book's language (DC:language)."},
    {"add_author", FAST(kAddAuthor, Exclusive, add_author, Text, OptionalText, OptionalText, OptionalText),
     "add_author($self, name, file_as=None, role=None, uid=None)\n--\n\n"
     "Add an author (DC:creator). Appends, does not replace."},
    {"add_metadata", FAST(kAddMetadata, Exclusive, add_metadata, Text, Text, Text, OptionalMapping),
     "add_metadata($self, namespace, name, value, others=None)\n--\n\nAdd arbitrary metadata."},
    {"add_item_raw", FAST(kAddItemRaw, Exclusive, add_item_raw, Text, Text, Text, Content, Byte, OptionalText),
     "add_item_raw($self, id, href, media_type, content, item_type, properties=None)\n--\n\n"
     "Add a raw item to the book (called from Python convenience classes)."},
    {"set_cover", FAST(kSetCover, Exclusive, set_cover_body, Text, Content),
     "set_cover($self, file_name, content)\n--\n\nSet the cover image."},
    {"_set_toc_from_entries", FAST(kSetToc, Exclusive, set_toc, SequenceOf<TocElement>),
     "_set_toc_from_entries($self, entries)\n--\n\n"
     "Set table of contents from normalized TocEntry list (called from Python)."},
    {"_set_spine_from_entries", FAST(kSetSpine, Exclusive, set_spine, SequenceOf<Pair>),
     "_set_spine_from_entries($self, entries)\n--\n\n"
     "Set spine from normalized (idref, linear) list (called from Python)."},
    {nullptr, nullptr, 0, nullptr},
};

#undef FAST
#undef NOARGS

// `toc` has no setter, so assigning to it raises AttributeError. Writes go through
// _set_toc_from_entries instead.
PyGetSetDef book_getset[] = {
    {"toc", &getter<BookObject, Shared, get_toc>, nullptr, "Table of contents entries (getter).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each slot routes through the boundary templates, so repr and construction get the same entry,
// borrow and exception handling as the methods.
PyType_Slot book_slots[] = {
    {Py_tp_doc, const_cast<char*>("EpubBook()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(&constructor<kNew, book_new>)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr_slot<BookObject, Shared, book_repr>)},
    {Py_tp_methods, book_methods},
    {Py_tp_getset, book_getset},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_object<BookObject>)},
    {0, nullptr},
};

// The qualified name makes the class report `builtins` as its module. Py_TPFLAGS_BASETYPE allows
// Python subclasses, which check_instance accepts.
PyType_Spec book_spec = {
    "builtins.EpubBook", sizeof(BookObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, book_slots,
};

}  // namespace

// The type is created on the first call and cached in the static. If create_type returns null,
// nothing is cached and the next call tries again.
PyTypeObject* BookObject::type() {
    static PyTypeObject* holder = nullptr;
    if (!holder) holder = create_type(&book_spec, "EpubBook");
    return holder;
}

}  // namespace vellory::py
