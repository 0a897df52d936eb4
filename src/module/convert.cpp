/*
 * Turns Python call arguments into native values, one converter per rule, each returning false
 * with a Python exception set on refusal. Text and BytesView point into the argument's own
 * storage. The others build owned values, mostly through Text, while Content falls back to
 * SequenceOf<Byte>. Refusals of non-sequences name collections.abc.Sequence's qualified name,
 * which is imported on first need and then cached.
 */
#include "module/convert.hpp"

#include <cstring>

#include "base/fault.hpp"
#include "module/objects.hpp"

namespace vellory::py {
namespace {

// The pointer is the str's own cached UTF-8 buffer and stays valid while the object lives; it is
// null with an exception set when the text holds lone surrogates.
const char* utf8_of(PyObject* obj, Py_ssize_t& len) { return PyUnicode_AsUTF8AndSize(obj, &len); }

// The qualified name of collections.abc.Sequence, read once per process.
const char* sequence_name() {
    // An empty string means the name has not been read yet; once it is filled, later calls return
    // the cached name without importing again.
    static std::string name;
    if (name.empty()) {
        PyObject* abc = PyImport_ImportModule("collections.abc");
        PyObject* seq = abc ? PyObject_GetAttrString(abc, "Sequence") : nullptr;
        PyObject* q = seq ? PyObject_GetAttrString(seq, "__qualname__") : nullptr;
        const char* s = q ? PyUnicode_AsUTF8(q) : nullptr;
        if (s) name = s;
        Py_XDECREF(q);
        Py_XDECREF(seq);
        Py_XDECREF(abc);
        if (!s) {
            PyErr_Clear();
            raise_fault("could not import collections.abc.Sequence");
        }
    }
    return name.c_str();
}

// Whether `type` is NumPy's boolean scalar type: its module name is "numpy"
// and its name "bool_" (NumPy 1) or "bool" (NumPy 2), both read as Python
// reports them (`__module__` and `__name__` of the type), so that it does not
// matter whether the type was made in C or in Python. 1 or 0; -1 with the
// exception set when a name cannot be read.
int is_numpy_bool(PyTypeObject* type) {
    // Compares one attribute of the type with each listed text through a fold over ||; a non-str
    // attribute counts as no match rather than as an error.
    auto attribute_is = [&](const char* attribute, auto... texts) -> int {
        PyObject* value = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), attribute);
        if (!value) return -1;
        bool match = PyUnicode_Check(value) && ((PyUnicode_CompareWithASCIIString(value, texts) == 0) || ...);
        Py_DECREF(value);
        return match;
    };
    int module = attribute_is("__module__", "numpy");
    // A mismatch (0) or a read error (-1) is returned as is, so __name__ is read only for types
    // from numpy.
    if (module != 1) return module;
    return attribute_is("__name__", "bool_", "bool");
}

}  // namespace

bool refuse_non_sequence(PyObject* obj) {
    // A str is refused first because PySequence_Check accepts it as a sequence of characters.
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "a str cannot be converted to a list");
        return false;
    }
    if (!PySequence_Check(obj)) {
        raise_wrong_type(obj, sequence_name());
        return false;
    }
    return true;
}

bool Text::convert(PyObject* obj, type& out) {
    if (!PyUnicode_Check(obj)) {
        raise_wrong_type(obj, "str");
        return false;
    }
    Py_ssize_t len = 0;
    const char* s = utf8_of(obj, len);
    if (!s) return false;
    // The view borrows the str's buffer, so it is valid only while the argument lives.
    out = std::string_view(s, static_cast<size_t>(len));
    return true;
}

bool OwnedText::convert(PyObject* obj, type& out) {
    std::string_view v;
    if (!Text::convert(obj, v)) return false;
    out.assign(v);
    return true;
}

bool OptionalText::convert(PyObject* obj, type& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    std::string_view v;
    if (!Text::convert(obj, v)) return false;
    out.emplace(v);
    return true;
}

bool Switch::convert(PyObject* obj, type& out) {
    // Only the True and False singletons pass directly; an int such as 1 falls through and, not
    // being NumPy's, is refused naming bool.
    if (obj == Py_True || obj == Py_False) {
        out = obj == Py_True;
        return true;
    }
    PyTypeObject* type = Py_TYPE(obj);
    int numpy_bool = is_numpy_bool(type);
    if (numpy_bool < 0) return false;
    if (numpy_bool) {
        // A NumPy scalar's truth comes from its type's nb_bool slot, which gives 1, 0, or a
        // negative value with an exception set.
        inquiry truth = type->tp_as_number ? type->tp_as_number->nb_bool : nullptr;
        if (!truth) {
            PyObject* s = PyObject_Str(reinterpret_cast<PyObject*>(type));
            const char* name = s ? PyUnicode_AsUTF8(s) : nullptr;
            PyErr_Format(PyExc_TypeError, "object of type '%s' does not define a '__bool__' conversion",
                         name ? name : type->tp_name);
            Py_XDECREF(s);
            return false;
        }
        int r = truth(obj);
        if (r < 0) return false;
        out = r != 0;
        return true;
    }
    raise_wrong_type(obj, "bool");
    return false;
}

bool Byte::convert(PyObject* obj, type& out) {
    long v = PyLong_AsLong(obj);
    // -1 is also a valid result, so only -1 with a pending exception means failure. An input of -1
    // then fails the range test, as 256 does, with OverflowError.
    if (v == -1 && PyErr_Occurred()) return false;
    if (v < 0 || v > 255) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
    }
    out = static_cast<uint8_t>(v);
    return true;
}

bool OptionalCount::convert(PyObject* obj, type& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    // Accepts ints and objects with __index__; a negative value or one above 2^64-1 makes
    // PyLong_AsUnsignedLongLong raise OverflowError, which it signals by its all-ones return.
    PyObject* index = PyNumber_Index(obj);
    if (!index) return false;
    unsigned long long v = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = static_cast<uint64_t>(v);
    return true;
}

bool BytesView::convert(PyObject* obj, type& out) {
    if (!PyBytes_Check(obj)) {
        raise_wrong_type(obj, "bytes");
        return false;
    }
    out = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(obj)), static_cast<size_t>(PyBytes_GET_SIZE(obj))};
    return true;
}

bool Content::convert(PyObject* obj, type& out) {
    if (PyBytes_Check(obj)) {
        out = ByteBuffer::copy_of(
            {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(obj)), static_cast<size_t>(PyBytes_GET_SIZE(obj))});
        return true;
    }
    if (PyByteArray_Check(obj)) {
        out = ByteBuffer::copy_of({reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(obj)),
                                   static_cast<size_t>(PyByteArray_GET_SIZE(obj))});
        return true;
    }
    // Any other object is read element by element as Byte values, so [104, 105] yields two bytes
    // and a str is refused.
    std::vector<uint8_t> values;
    if (!SequenceOf<Byte>::convert(obj, values)) return false;
    out = ByteBuffer::copy_of(values);
    return true;
}

bool OptionalMapping::convert(PyObject* obj, type& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    if (!PyDict_Check(obj)) {
        raise_wrong_type(obj, "dict");
        return false;
    }
    AttributeMap map;
    map.reserve(static_cast<size_t>(PyDict_GET_SIZE(obj)));
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    // Entries follow the dict's order; the first non-str key or value ends the conversion and
    // discards the partly built map.
    while (PyDict_Next(obj, &pos, &key, &value)) {
        std::string_view k, v;
        if (!Text::convert(key, k) || !Text::convert(value, v)) return false;
        map.set(k, std::string(v));
    }
    out = std::move(map);
    return true;
}

bool Pair::convert(PyObject* obj, type& out) {
    if (!PyTuple_Check(obj)) {
        raise_wrong_type(obj, "tuple");
        return false;
    }
    Py_ssize_t n = PyTuple_GET_SIZE(obj);
    if (n != 2) {
        PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd", n);
        return false;
    }
    // && stops at the first failure, so when both items are wrong the text's error is the one
    // reported.
    return OwnedText::convert(PyTuple_GET_ITEM(obj, 0), out.first) && Switch::convert(PyTuple_GET_ITEM(obj, 1), out.second);
}

bool TocElement::convert(PyObject* obj, type& out) {
    PyTypeObject* type = TocEntryObject::type();
    if (!type) return false;
    if (!PyObject_TypeCheck(obj, type)) {
        raise_wrong_type(obj, "TocEntry");
        return false;
    }
    auto* entry = reinterpret_cast<TocEntryObject*>(obj);
    // The shared borrow is held while entry->value is deep-copied; a refused borrow ends the
    // conversion with false.
    Borrow borrow;
    if (!borrow.acquire(entry->borrow, BorrowKind::Shared)) return false;
    out = entry->value;
    return true;
}

}  // namespace vellory::py
