// _read_epub and _read_epub_bytes: read one publication from a path or from
// a bytes object into a new EpubBook.
#include "module/convert.hpp"
#include "module/errors.hpp"
#include "module/functions.hpp"
#include "module/objects.hpp"
#include "module/signature.hpp"
#include "reader/read_epub.hpp"

namespace vellory::py {
namespace {

// A read book becomes a new EpubBook; a library error its ValueError.
PyObject* finish(Result<Book> book) {
    if (!book) return epub_error_to_value_error(std::move(book.error()));
    return new_book_object(BookObject::type(), std::move(*book));
}

VELLORY_SIGNATURE(kReadEpub, nullptr, "_read_epub", 1, "path", "ignore_ncx", "ignore_nav", "lazy");
PyObject* read_epub(std::string_view path, bool ignore_ncx, bool ignore_nav, bool lazy) {
    return finish(read_epub_from_path(path, ReadOptions{ignore_ncx, ignore_nav, lazy}));
}

VELLORY_SIGNATURE(kReadEpubBytes, nullptr, "_read_epub_bytes", 1, "data", "ignore_ncx", "ignore_nav", "lazy");
PyObject* read_epub_bytes(std::span<const uint8_t> data, bool ignore_ncx, bool ignore_nav, bool lazy) {
    return finish(read_epub_from_bytes(data, ReadOptions{ignore_ncx, ignore_nav, lazy}));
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
