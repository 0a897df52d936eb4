// _write_epub and _write_epub_bytes: write a book as an EPUB archive. The
// `book` argument is held under a shared borrow for the call.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "module/convert.hpp"
#include "module/errors.hpp"
#include "module/functions.hpp"
#include "module/objects.hpp"
#include "module/signature.hpp"
#include "writer/write_epub.hpp"

namespace vellory::py {

// A book argument: the object, under a shared borrow until the call ends.
struct BookArgument {
    struct Held {
        BookObject* object = nullptr;
        Borrow borrow;
    };
    using type = Held;
    static bool convert(PyObject* obj, type& out) {
        PyTypeObject* book_type = BookObject::type();
        if (!book_type) return false;
        if (!PyObject_TypeCheck(obj, book_type)) {
            raise_wrong_type(obj, "EpubBook");
            return false;
        }
        auto* book = reinterpret_cast<BookObject*>(obj);
        if (!out.borrow.acquire(book->borrow, BorrowKind::Shared)) return false;
        out.object = book;
        return true;
    }
};

namespace {

// The archive copied into a new bytes object a slice at a time, each slice's
// whole pages handed back to the system once copied, so the call never holds
// two complete archives. Pages given back read as zeros; nothing reads them
// again before the buffer is freed.
PyObject* archive_to_bytes(ByteBuffer archive) {
    PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(archive.size()));
    if (!out) return nullptr;
    constexpr size_t kSlice = size_t{4} << 20;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    char* to = PyBytes_AS_STRING(out);
    uint8_t* from = archive.data();
    uintptr_t released = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    for (size_t at = 0; at < archive.size(); at += kSlice) {
        size_t n = std::min(kSlice, archive.size() - at);
        std::memcpy(to + at, from + at, n);
        uintptr_t copied = (reinterpret_cast<uintptr_t>(from) + at + n) & ~(page - 1);
        if (copied > released) {
            ::madvise(reinterpret_cast<void*>(released), copied - released, MADV_DONTNEED);
            released = copied;
        }
    }
    return out;
}

VELLORY_SIGNATURE(kWriteEpub, nullptr, "_write_epub", 2, "path", "book");
PyObject* write_epub(std::string_view path, BookArgument::Held& book) {
    auto written = write_epub_to_path(book.object->book, path);
    if (!written) return epub_error_to_value_error(std::move(written.error()));
    Py_RETURN_NONE;
}

VELLORY_SIGNATURE(kWriteEpubBytes, nullptr, "_write_epub_bytes", 1, "book");
PyObject* write_epub_bytes(BookArgument::Held& book) {
    auto archive = write_epub_to_bytes(book.object->book);
    if (!archive) return epub_error_to_value_error(std::move(archive.error()));
    return archive_to_bytes(std::move(*archive));
}

}  // namespace

PyMethodDef write_epub_def = {"_write_epub",
                              as_cfunction(&fastcall_function<kWriteEpub, write_epub, Text, BookArgument>),
                              METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_write_epub(path, book)\n--\n\n"};

PyMethodDef write_epub_bytes_def = {"_write_epub_bytes",
                                    as_cfunction(&fastcall_function<kWriteEpubBytes, write_epub_bytes, BookArgument>),
                                    METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_write_epub_bytes(book)\n--\n\n"};

}  // namespace vellory::py
