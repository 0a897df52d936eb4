// _read_epubs: many publications read in parallel on a thread pool.
//
// The body copies nothing more out of Python (the boundary has already turned
// `paths` into texts), lets the interpreter lock go for the whole parallel
// phase, and takes it back before looking at the outcomes: the first failure
// in input order becomes the ValueError, otherwise every book becomes a new
// EpubBook in input order. No Python object is touched while the lock is
// released, and no book object is made when any path failed.
#include <chrono>
#include <exception>
#include <thread>

#include "batch/read_epubs.hpp"
#include "module/convert.hpp"
#include "module/errors.hpp"
#include "module/functions.hpp"
#include "module/objects.hpp"
#include "module/signature.hpp"

namespace vellory::py {
namespace {

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// The interpreter lock given up for a scope, and taken back at its end. A
// thread that comes back while the interpreter is shutting down (a daemon
// thread still reading at exit) would be ended by the interpreter through an
// unwinding; it waits for the process to end instead. A thread already waiting
// for the lock when shutdown begins is still ended that way, so taking the
// lock back may unwind out of this destructor (hence noexcept(false)).
class ReleasedLock {
public:
    ReleasedLock() : state_(PyEval_SaveThread()) { EntryScope::mark_lock_released(true); }
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;
    ~ReleasedLock() noexcept(false) {
        EntryScope::mark_lock_released(false);
        while (interpreter_finalizing()) std::this_thread::sleep_for(std::chrono::hours(1));
        PyEval_RestoreThread(state_);
    }

private:
    PyThreadState* state_;
};

VELLORY_SIGNATURE(kReadEpubs, nullptr, "_read_epubs", 1, "paths", "workers", "ignore_ncx", "ignore_nav");
PyObject* read_epubs(std::vector<std::string>& paths, std::optional<uint64_t> workers, bool ignore_ncx,
                     bool ignore_nav) {
    std::vector<Result<Book>> outcomes;
    std::exception_ptr fault;
    {
        ReleasedLock released;
        try {
            outcomes = vellory::read_epubs(paths, workers, ReadOptions{ignore_ncx, ignore_nav, false});
        } catch (...) {
            fault = std::current_exception();
        }
    }
    if (fault) std::rethrow_exception(fault);

    for (auto& outcome : outcomes) {
        if (!outcome) return epub_error_to_value_error(std::move(outcome.error()));
    }
    PyTypeObject* type = BookObject::type();
    if (!type) return nullptr;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(outcomes.size()));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        PyObject* book = new_book_object(type, std::move(*outcomes[i]));
        if (!book) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), book);
    }
    return list;
}

}  // namespace

PyMethodDef read_epubs_def = {
    "_read_epubs",
    as_cfunction(&fastcall_function<kReadEpubs, read_epubs, SequenceOf<OwnedText>, OptionalCount, Switch, Switch>),
    METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
    "_read_epubs(paths, workers=None, ignore_ncx=False, ignore_nav=False)\n--\n\n"};

}  // namespace vellory::py
