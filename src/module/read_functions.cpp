// _read_epub and _read_epub_bytes: read one publication from a path or from
// a bytes object into a new EpubBook.
#include "module/convert.hpp"
#include "module/functions.hpp"
#include "module/objects.hpp"
#include "module/signature.hpp"

namespace vellory::py {
namespace {

VELLORY_SIGNATURE(kReadEpub, nullptr, "_read_epub", 1, "path", "ignore_ncx", "ignore_nav", "lazy");
PyObject* read_epub(std::string_view, bool, bool, bool) {
    PyErr_SetString(PyExc_NotImplementedError, "_read_epub is not available yet");
    return nullptr;
}

VELLORY_SIGNATURE(kReadEpubBytes, nullptr, "_read_epub_bytes", 1, "data", "ignore_ncx", "ignore_nav", "lazy");
PyObject* read_epub_bytes(std::span<const uint8_t>, bool, bool, bool) {
    PyErr_SetString(PyExc_NotImplementedError, "_read_epub_bytes is not available yet");
    return nullptr;
}

}  // namespace

PyMethodDef read_epub_def = {
    "_read_epub", as_cfunction(&fastcall_function<kReadEpub, read_epub, Text, Switch, Switch, Switch>),
    METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_read_epub(path, ignore_ncx=False, ignore_nav=False, lazy=False)\n--\n\n"};

PyMethodDef read_epub_bytes_def = {
    "_read_epub_bytes",
    as_cfunction(&fastcall_function<kReadEpubBytes, read_epub_bytes, BytesView, Switch, Switch, Switch>),
    METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
    "_read_epub_bytes(data, ignore_ncx=False, ignore_nav=False, lazy=False)\n--\n\n"};

}  // namespace vellory::py
