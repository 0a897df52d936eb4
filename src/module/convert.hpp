// Conversion rules of the call boundary: one converter type per rule. Each has
// `type` (the native value; value-initialised when the argument is absent,
// which is every optional parameter's default) and
// `static bool convert(PyObject*, type&)`, false with a Python exception set.
// Wrong types raise the wrong-type TypeError; the boundary rewords exact
// TypeErrors with the parameter's name.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_buffer.hpp"
#include "model/metadata.hpp"
#include "model/toc.hpp"
#include "module/boundary.hpp"

namespace vellory::py {

// A `str`'s UTF-8 text, viewed in place (arguments outlive the call).
struct Text {
    using type = std::string_view;
    static bool convert(PyObject* obj, type& out);
};

// As Text, copied (for texts taken out of containers).
struct OwnedText {
    using type = std::string;
    static bool convert(PyObject* obj, type& out);
};

struct OptionalText {
    using type = std::optional<std::string>;
    static bool convert(PyObject* obj, type& out);
};

// Exactly True or False, or a NumPy boolean scalar.
struct Switch {
    using type = bool;
    static bool convert(PyObject* obj, type& out);
};

// An integer 0 to 255.
struct Byte {
    using type = uint8_t;
    static bool convert(PyObject* obj, type& out);
};

// None, or an unsigned 64-bit count.
struct OptionalCount {
    using type = std::optional<uint64_t>;
    static bool convert(PyObject* obj, type& out);
};

// A `bytes` object's buffer, read in place for the call.
struct BytesView {
    using type = std::span<const uint8_t>;
    static bool convert(PyObject* obj, type& out);
};

// bytes / bytearray (copied in one block) or a sequence of byte values.
struct Content {
    using type = ByteBuffer;
    static bool convert(PyObject* obj, type& out);
};

// None, or a dict of str to str, in the dict's order.
struct OptionalMapping {
    using type = std::optional<AttributeMap>;
    static bool convert(PyObject* obj, type& out);
};

// A tuple (text, switch).
struct Pair {
    using type = std::pair<std::string, bool>;
    static bool convert(PyObject* obj, type& out);
};

// A TocEntry object: a deep copy of its value, under a shared borrow.
struct TocElement {
    using type = TocEntry;
    static bool convert(PyObject* obj, type& out);
};

// Any object, unconverted (borrowed).
struct AnyObject {
    using type = PyObject*;
    static bool convert(PyObject* obj, type& out) {
        out = obj;
        return true;
    }
};

// The common sequence rules: a str is refused, a non-sequence is refused
// naming Sequence, the length only reserves room, then iteration.
bool refuse_non_sequence(PyObject* obj);

template <typename Elem>
struct SequenceOf {
    using type = std::vector<typename Elem::type>;
    static bool convert(PyObject* obj, type& out) {
        if (!refuse_non_sequence(obj)) return false;
        type result;
        Py_ssize_t hint = PyObject_Length(obj);
        if (hint < 0)
            PyErr_Clear();
        else
            result.reserve(static_cast<size_t>(hint));
        PyObject* it = PyObject_GetIter(obj);
        if (!it) return false;
        while (PyObject* item = PyIter_Next(it)) {
            typename Elem::type value{};
            bool ok = Elem::convert(item, value);
            Py_DECREF(item);
            if (!ok) {
                Py_DECREF(it);
                return false;
            }
            result.push_back(std::move(value));
        }
        Py_DECREF(it);
        if (PyErr_Occurred()) return false;
        out = std::move(result);
        return true;
    }
};

}  // namespace vellory::py
