// Argument matching, error texts, borrows and the panic exception of the call
// boundary (see boundary.hpp for the order of steps).
#include "module/boundary.hpp"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.hpp"

namespace vellory::py {
namespace {

// Produces "Class.method()", or just "function()" when class_name is null, as the prefix of every
// argument error. For example, "EpubBook.get_metadata()".
std::string full_name(const Signature& sig) {
    std::string name;
    if (sig.class_name) {
        name += sig.class_name;
        name += '.';
    }
    name += sig.function_name;
    name += "()";
    return name;
}

void raise_type_error(const std::string& text) { PyErr_SetString(PyExc_TypeError, text.c_str()); }

const char* was_were(Py_ssize_t n) { return n == 1 ? "was" : "were"; }

// Uses the fixed-count wording when every parameter is required and the range wording otherwise.
// Passing five positionals to add_author (1 required of 4) gives "EpubBook.add_author() takes from
// 1 to 4 positional arguments but 5 were given". It always returns false, so callers can return
// its result directly.
bool too_many_positional(const Signature& sig, Py_ssize_t given) {
    std::string text = full_name(sig);
    size_t count = sig.names.size();
    if (sig.required == count) {
        text += " takes " + std::to_string(count) + " positional arguments but " + std::to_string(given) + " " +
                was_were(given) + " given";
    } else {
        text += " takes from " + std::to_string(sig.required) + " to " + std::to_string(count) +
                " positional arguments but " + std::to_string(given) + " " + was_were(given) + " given";
    }
    raise_type_error(text);
    return false;
}

// Places one keyword argument; false with TypeError set.
bool place_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** slots) {
    // A non-string key, or a string that fails to encode as UTF-8, is rejected. In the encoding
    // case the encoder's own exception is left in place.
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
    if (!utf8) {
        if (!PyErr_Occurred()) raise_type_error(full_name(sig) + " keywords must be strings");
        return false;
    }
    std::string_view k(utf8, static_cast<size_t>(len));
    // Matches by a linear scan over the names. A slot already filled, by a positional argument or
    // an earlier keyword, is a duplicate. The stored value is a borrowed reference.
    for (size_t i = 0; i < sig.names.size(); ++i) {
        if (k != sig.names[i]) continue;
        if (slots[i]) {
            raise_type_error(full_name(sig) + " got multiple values for argument '" + std::string(k) + "'");
            return false;
        }
        slots[i] = value;
        return true;
    }
    raise_type_error(full_name(sig) + " got an unexpected keyword argument '" + std::string(k) + "'");
    return false;
}

// When positionals cover all required parameters, nothing can be missing. Otherwise only the first
// `required` slots are checked, since optional ones may stay null.
bool check_missing(const Signature& sig, Py_ssize_t nargs, PyObject** slots) {
    if (static_cast<size_t>(nargs) >= sig.required) return true;
    std::vector<const char*> missing;
    for (size_t i = 0; i < sig.required; ++i)
        if (!slots[i]) missing.push_back(sig.names[i]);
    if (missing.empty()) return true;
    std::string text = full_name(sig) + " missing " + std::to_string(missing.size()) + " required positional " +
                       (missing.size() == 1 ? "argument" : "arguments") + ": ";
    // Follows the interpreter's list style: "'a'", "'a' and 'b'", or "'a', 'b', and 'c'". For
    // example, `get_metadata(namespace="DC")` reports "missing 1 required positional argument:
    // 'name'".
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            if (missing.size() == 2)
                text += " and ";
            else
                text += i + 1 == missing.size() ? ", and " : ", ";
        }
        text += "'";
        text += missing[i];
        text += "'";
    }
    raise_type_error(text);
    return false;
}

// Any lookup or encoding error is cleared and replaced by placeholder text, so it cannot mask the
// TypeError about to be raised.
std::string type_qualname(PyTypeObject* type) {
    PyObject* q = PyType_GetQualName(type);
    if (!q) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    const char* s = PyUnicode_AsUTF8(q);
    std::string out = s ? s : "<failed to extract type name>";
    if (!s) PyErr_Clear();
    Py_DECREF(q);
    return out;
}

// Per-thread nesting count, raised and lowered only by EntryScope.
thread_local int64_t entry_depth = 0;
// Set through EntryScope::mark_lock_released and read when a thread enters the module.
thread_local bool lock_released = false;

}  // namespace

// Positionals fill the leading slots. In the fast-call convention, keyword values follow the
// positionals in `args`, so keyword i's value is args[nargs + i]. `slots` must start all null,
// which the generated entry points ensure with `= {}`.
bool match_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** slots) {
    if (static_cast<size_t>(nargs) > sig.names.size()) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < nkw; ++i)
            if (!place_keyword(sig, PyTuple_GET_ITEM(kwnames, i), args[nargs + i], slots)) return false;
    }
    return check_missing(sig, nargs, slots);
}

bool match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** slots) {
    // The interpreter may pass null for an empty argument tuple, which is treated here as zero
    // positionals.
    Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    if (static_cast<size_t>(nargs) > sig.names.size()) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (!place_keyword(sig, key, value, slots)) return false;
    }
    return check_missing(sig, nargs, slots);
}

void raise_wrong_type(PyObject* obj, const char* expected) {
    std::string text;
    if (obj == Py_None)
        text = std::string("'None' is not an instance of '") + expected + "'";
    else
        text = "'" + type_qualname(Py_TYPE(obj)) + "' object is not an instance of '" + expected + "'";
    raise_type_error(text);
}

// A null self is reported as if None had been passed. Subclass instances pass the check.
bool check_instance(PyObject* self, PyTypeObject* type) {
    if (self && PyObject_TypeCheck(self, type)) return true;
    raise_wrong_type(self ? self : Py_None, _PyType_Name(type));
    return false;
}

// Created once per process and cached. If creation fails, nothing is cached, and the creation
// error stays set for the caller.
PyObject* panic_type() {
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "_vellory.InternalFault",
            "Raised when _vellory meets an internal fault (a state it cannot represent as an error value). "
            "Derives from BaseException so that handlers for Exception do not catch it.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

// A null or empty message falls back to a fixed generic text.
void raise_panic(const char* message) {
    PyObject* type = panic_type();
    if (!type) return;  // the creation's own exception stays set
    PyErr_SetString(type, message && *message ? message : "an internal fault occurred in _vellory");
}

// Handles the case where Python code called from a converter raised the panic exception. The
// original is printed with its traceback to stderr, reported through report_fault, and then raised
// again as a fresh panic carrying its message. PyErr_Restore takes over the three fetched
// references, and PyErr_PrintEx then clears the restored error.
bool resume_fetched_panic() {
    PyObject* type = panic_type();
    if (!type || !PyErr_ExceptionMatches(type)) return false;
    PyObject *etype, *value, *tb;
    PyErr_Fetch(&etype, &value, &tb);
    PyErr_NormalizeException(&etype, &value, &tb);
    std::string message = "an internal fault occurred in _vellory";
    if (PyObject* s = value ? PyObject_Str(value) : nullptr) {
        if (const char* u = PyUnicode_AsUTF8(s)) message = u;
        Py_DECREF(s);
    }
    // Drops any error left by PyObject_Str or the UTF-8 conversion, so the fetched exception is
    // restored onto an empty indicator.
    PyErr_Clear();
    std::fputs("Python code raised _vellory.InternalFault inside a call into _vellory.\n"
               "It is resumed as an internal fault of that call:\n",
               stderr);
    PyErr_Restore(etype, value, tb);
    PyErr_PrintEx(0);
    report_fault(message);
    raise_panic(message.c_str());
    return true;
}

// Only an exact TypeError is reworded, prefixing the parameter name. For example, "expected str"
// for href becomes "argument 'href': expected str". The original's cause is carried over. If
// building the replacement fails, that failure is left pending instead.
void reword_argument_error(const char* name) {
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyObject *etype, *value, *tb;
    PyErr_Fetch(&etype, &value, &tb);
    PyErr_NormalizeException(&etype, &value, &tb);
    if (etype != PyExc_TypeError) {  // a subclass passes unchanged
        PyErr_Restore(etype, value, tb);
        return;
    }
    std::string text;
    if (PyObject* s = PyObject_Str(value)) {
        const char* u = PyUnicode_AsUTF8(s);
        if (u) text = u;
        Py_DECREF(s);
        if (!u) {
            PyErr_Clear();
            text = "<unprintable TypeError object>";
        }
    } else {
        PyErr_Clear();
        text = "<unprintable TypeError object>";
    }
    std::string message = std::string("argument '") + name + "': " + text;
    PyObject* replacement = PyObject_CallFunction(PyExc_TypeError, "s", message.c_str());
    if (replacement) {
        // PyException_GetCause returns a new reference and PyException_SetCause takes it over, so
        // no release is needed here.
        if (PyObject* cause = PyException_GetCause(value)) PyException_SetCause(replacement, cause);
        PyErr_SetObject(PyExc_TypeError, replacement);
        Py_DECREF(replacement);
    }
    Py_XDECREF(etype);
    Py_XDECREF(value);
    Py_XDECREF(tb);
}

// The counter is 0 when free, n > 0 for n shared borrows, and -1 for an exclusive one. A shared
// borrow loops because compare_exchange_weak may fail spuriously or lose a race; on failure it
// reloads n and re-checks for -1. An exclusive borrow succeeds only from 0. Kind None records
// nothing, so release is a no-op.
bool Borrow::acquire(BorrowCounter& counter, BorrowKind kind) {
    if (kind == BorrowKind::None) return true;
    if (kind == BorrowKind::Shared) {
        int64_t n = counter.load(std::memory_order_relaxed);
        for (;;) {
            if (n == -1) {
                PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
                return false;
            }
            if (counter.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed)) break;
        }
    } else {
        int64_t expected = 0;
        if (!counter.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed)) {
            PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
            return false;
        }
    }
    counter_ = &counter;
    kind_ = kind;
    return true;
}

// Repeated calls are harmless because counter_ is cleared. A shared borrow decrements its count,
// and an exclusive one resets the counter to free.
void Borrow::release() noexcept {
    if (!counter_) return;
    if (kind_ == BorrowKind::Shared)
        counter_->fetch_sub(1, std::memory_order_release);
    else
        counter_->store(0, std::memory_order_release);
    counter_ = nullptr;
}

// The lock check comes before the increment, so a refused entry never counts toward the nesting
// depth.
EntryScope::EntryScope() {
    if (lock_released) raise_fault("entered _vellory on a thread that has released the interpreter lock");
    ++entry_depth;
}

EntryScope::~EntryScope() { --entry_depth; }

void EntryScope::mark_lock_released(bool released) noexcept { lock_released = released; }

// Must be called from inside a catch handler, since it rethrows the current exception.
// std::bad_alloc is caught before std::exception because it derives from it; memory exhaustion
// therefore becomes MemoryError rather than a panic. InternalFault is raised without report_fault,
// while other exceptions are reported first.
PyObject* handle_escaped_exception() noexcept {
    try {
        throw;
    } catch (const InternalFault& fault) {
        raise_panic(fault.message().c_str());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        report_fault(e.what());
        raise_panic(e.what());
    } catch (...) {
        report_fault("unknown exception");
        raise_panic(nullptr);
    }
    return nullptr;
}

}  // namespace vellory::py
