// _read_epubs: many publications read in parallel on a thread pool.
#include "module/convert.hpp"
#include "module/functions.hpp"
#include "module/objects.hpp"
#include "module/signature.hpp"

namespace vellory::py {
namespace {

VELLORY_SIGNATURE(kReadEpubs, nullptr, "_read_epubs", 1, "paths", "workers", "ignore_ncx", "ignore_nav");
PyObject* read_epubs(std::vector<std::string>&, std::optional<uint64_t>, bool, bool) {
    PyErr_SetString(PyExc_NotImplementedError, "_read_epubs is not available yet");
    return nullptr;
}

}  // namespace

PyMethodDef read_epubs_def = {
    "_read_epubs",
    as_cfunction(&fastcall_function<kReadEpubs, read_epubs, SequenceOf<OwnedText>, OptionalCount, Switch, Switch>),
    METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
    "_read_epubs(paths, workers=None, ignore_ncx=False, ignore_nav=False)\n--\n\n"};

}  // namespace vellory::py
