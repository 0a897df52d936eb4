// Reading a publication: from a file path or from bytes, eagerly or lazily,
// into a book value. No Python object is touched; any number of reads may
// run at once on different threads.
//
// Errors, in the order the steps can produce them:
//   EpubError::Io            the file cannot be opened or (lazy) read whole;
//                            a path holding a NUL character. Never from bytes.
//   EpubError::Zip           the data is not a usable ZIP archive.
//   EpubError::MissingContainer  "META-INF/container.xml" cannot be read.
//   EpubError::Xml           the container document does not parse.
//   EpubError::NoRootfile    it names no package document.
//   EpubError::OpfNotFound   the package document cannot be read.
//   EpubError::InvalidOpf    the package document does not parse.
// Nothing after the package document ends a read: unreadable items get empty
// content, and an unusable navigation document or NCX leaves the table of
// contents to the next source or empty. A wrong `mimetype` only warns.
//
// Items come in manifest document order. A lazily read book holds one shared
// copy of the archive and its index, alive as long as its last item; it does
// not depend on the file or on the caller's bytes after the read.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/book.hpp"
#include "model/epub_error.hpp"

namespace vellory {

struct ReadOptions {
    bool ignore_ncx = false;  // never read the NCX
    bool ignore_nav = false;  // never read the navigation document
    bool lazy = false;        // load item content on first use
};

Result<Book> read_epub_from_path(std::string_view path, ReadOptions options);
Result<Book> read_epub_from_bytes(std::span<const uint8_t> data, ReadOptions options);

}  // namespace vellory
