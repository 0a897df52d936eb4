// The Python call boundary. Every function, method, slot and getter of the
// module enters through here, in one fixed order of steps:
//   1. enter (per-thread nesting count); 2. match arguments to parameters;
//   3. check the object's class; 4. take its borrow (shared or exclusive);
//   5. convert each argument by its rule (failures reworded with the
//      parameter's name); 6. run the body; 7. turn its outcome into a result
//      or an exception; 8. release the borrows.
// Entry points are described by data: a Signature (names and the number of
// required parameters) and one converter type per parameter; the templates
// below generate the interpreter-facing functions from that description.
// Bodies receive native values only and return a new reference or null with
// an exception set; internal faults (C++ exceptions) become the panic
// exception.
#pragma once

#include <Python.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>

namespace vellory::py {

struct Signature {
    const char* class_name;  // null for module functions
    const char* function_name;
    std::span<const char* const> names;
    size_t required;
};

// --- errors -------------------------------------------------------------

// "'T' object is not an instance of 'Expected'" (or the None form), as TypeError.
void raise_wrong_type(PyObject* obj, const char* expected);
// The panic exception class (created on first need, never added to the module).
PyObject* panic_type();
// Raises the panic exception with `message`.
void raise_panic(const char* message);
// When the pending exception is a panic exception fetched from Python code we
// called, reports it and replaces it by a new panic exception; true if so.
bool resume_fetched_panic();
// Rewords a pending exact TypeError as "argument 'name': ...".
void reword_argument_error(const char* name);

// --- argument matching --------------------------------------------------

// Fills `slots` (borrowed references; null where absent). False with TypeError set.
bool match_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** slots);
bool match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** slots);

// --- borrows --------------------------------------------------------------

enum class BorrowKind { None, Shared, Exclusive };

using BorrowCounter = std::atomic<int64_t>;

class Borrow {
public:
    Borrow() = default;
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Borrow(Borrow&& o) noexcept : counter_(std::exchange(o.counter_, nullptr)), kind_(o.kind_) {}
    Borrow& operator=(Borrow&& o) noexcept {
        if (this != &o) {
            release();
            counter_ = std::exchange(o.counter_, nullptr);
            kind_ = o.kind_;
        }
        return *this;
    }
    ~Borrow() { release(); }

    // False with RuntimeError set on a conflict; never waits.
    bool acquire(BorrowCounter& counter, BorrowKind kind);
    void release() noexcept;

private:
    BorrowCounter* counter_ = nullptr;
    BorrowKind kind_ = BorrowKind::None;
};

// --- entering the module ---------------------------------------------------

// The per-thread nesting count of entries into the module. A thread that has
// explicitly given up the interpreter lock marks it unusable; entering then is
// an internal fault.
class EntryScope {
public:
    EntryScope();
    ~EntryScope();
    static void mark_lock_released(bool released) noexcept;
};

// Runs `f` (returning PyObject*), turning escaping C++ exceptions into the
// panic exception (internal faults) or MemoryError (exhausted memory).
//
// One unwinding passes through untouched: the interpreter ends a daemon
// thread that asks for the interpreter lock during shutdown by unwinding it
// (pthread_exit). That unwinding must reach the thread's start, so neither
// these functions nor the generated entry points are noexcept.
template <typename F>
PyObject* guarded(F&& f);

PyObject* handle_escaped_exception() noexcept;

template <typename F>
PyObject* guarded(F&& f) {
    try {
        EntryScope scope;
        return f();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return handle_escaped_exception();
    }
}

// --- conversion of all arguments -----------------------------------------

template <typename... Convs>
using Values = std::tuple<typename Convs::type...>;

// Converts one present argument; a failure is reworded with the parameter's
// name, unless it is a panic fetched from Python code, which goes on as one.
template <typename Conv>
bool convert_one(PyObject* arg, typename Conv::type& out, const char* name) {
    if (!arg || Conv::convert(arg, out)) return true;
    if (!resume_fetched_panic()) reword_argument_error(name);
    return false;
}

template <const Signature& Sig, typename... Convs, size_t... I>
bool convert_all_impl(PyObject** slots, Values<Convs...>& values, std::index_sequence<I...>) {
    // Left to right, stopping at the first failure.
    return (convert_one<Convs>(slots[I], std::get<I>(values), Sig.names[I]) && ...);
}

template <const Signature& Sig, typename... Convs>
bool convert_all(PyObject** slots, Values<Convs...>& values) {
    // The matchers fill one slot per name into an array sized by the
    // converters, so the two lists must agree.
    static_assert(Sig.names.size() == sizeof...(Convs), "a signature must name exactly one parameter per converter");
    static_assert(Sig.required <= Sig.names.size(), "a signature cannot require more parameters than it names");
    return convert_all_impl<Sig, Convs...>(slots, values, std::index_sequence_for<Convs...>{});
}

// Object check of step 3: the object must be an instance of `type` or a subclass.
bool check_instance(PyObject* self, PyTypeObject* type);

// --- generated entry points ---------------------------------------------------

// An object class of the module: `Obj` has `borrow` and `static PyTypeObject* type()`.

// Method or module function with parameters (fast call with keywords).
// Body: PyObject* (Obj*, Values&...) for methods; PyObject* (Values&...) for functions.
template <const Signature& Sig, typename Obj, BorrowKind B, auto Body, typename... Convs>
PyObject* fastcall_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* slots[sizeof...(Convs) + 1] = {};
        if (!match_fastcall(Sig, args, nargs, kwnames, slots)) return nullptr;
        if (!check_instance(self, Obj::type())) return nullptr;
        Obj* obj = reinterpret_cast<Obj*>(self);
        Borrow borrow;
        if (!borrow.acquire(obj->borrow, B)) return nullptr;
        Values<Convs...> values;
        if (!convert_all<Sig, Convs...>(slots, values)) return nullptr;
        return std::apply([&](auto&... v) { return Body(obj, v...); }, values);
    });
}

template <const Signature& Sig, auto Body, typename... Convs>
PyObject* fastcall_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* slots[sizeof...(Convs) + 1] = {};
        if (!match_fastcall(Sig, args, nargs, kwnames, slots)) return nullptr;
        Values<Convs...> values;
        if (!convert_all<Sig, Convs...>(slots, values)) return nullptr;
        return std::apply([&](auto&... v) { return Body(v...); }, values);
    });
}

// Method without parameters (the interpreter refuses arguments itself); also
// used for repr slots and getters, which have the same shape.
template <typename Obj, BorrowKind B, auto Body>
PyObject* noargs_method(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        if (!check_instance(self, Obj::type())) return nullptr;
        Obj* obj = reinterpret_cast<Obj*>(self);
        Borrow borrow;
        if (!borrow.acquire(obj->borrow, B)) return nullptr;
        return Body(obj);
    });
}

template <typename Obj, BorrowKind B, auto Body>
PyObject* repr_slot(PyObject* self) {
    return noargs_method<Obj, B, Body>(self, nullptr);
}

template <typename Obj, BorrowKind B, auto Body>
PyObject* getter(PyObject* self, void*) {
    return noargs_method<Obj, B, Body>(self, nullptr);
}

// Constructor slot: Body is PyObject* (PyTypeObject*, Values&...).
template <const Signature& Sig, auto Body, typename... Convs>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        PyObject* slots[sizeof...(Convs) + 1] = {};
        if (!match_tuple(Sig, args, kwargs, slots)) return nullptr;
        Values<Convs...> values;
        if (!convert_all<Sig, Convs...>(slots, values)) return nullptr;
        return std::apply([&](auto&... v) { return Body(type, v...); }, values);
    });
}

template <typename F>
constexpr PyCFunction as_cfunction(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace vellory::py
