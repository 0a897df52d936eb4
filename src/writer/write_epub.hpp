// Writing a book as an EPUB archive: the checks a book must pass, and the
// entries, in this order:
//
//   1. "mimetype", stored: "application/epub+zip" (no line feed), so its data
//      starts at byte 38 of every archive;
//   2. "META-INF/container.xml": a fixed document naming EPUB/content.opf;
//   3. "EPUB/content.opf": the package document;
//   4. every item in list order, named by its href resolved against "EPUB/"
//      with its percent-escapes decoded (the name a reader looks the href up
//      by); its data is its content, loaded first when it was read lazily,
//      or, when that is empty, the generated NCX (media type exactly
//      "application/x-dtbncx+xml") or navigation document (item type 4 and
//      media type "application/xhtml+xml"), each built once per write.
//      An item whose href is an absolute URL and that holds no content (a
//      remote resource read from a book, which EPUB 3 allows for audio,
//      video and fonts: the reader finds no entry for it) stays in the
//      manifest but has no entry; an item holding content is written at its
//      entry name whatever its href looks like ("part:2.xhtml");
//   5. "EPUB/nav.xhtml", a navigation document built from the table of
//      contents, when the output is EPUB 3 and no item is a navigation
//      document.
//
// Every entry but the first is deflated (stored when its DEFLATE stream
// would not fit an entry: see zip/writer.hpp). The whole sequence is
// planned, and every refusal that can be known up front is made, before the first byte
// is written (and so before a file is opened): an item whose entry name
// comes out empty ("..", "a/../.."), and the archive writer's refusals of
// the planned entries (a repeated name, a name over 65,535 bytes, data of
// 4 GiB or more, a name that is also the folder of another, as "EPUB" is of
// "EPUB/content.opf"). Writing reads the book only; the content cells of
// lazily read items are filled on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.hpp"
#include "model/book.hpp"
#include "model/epub_error.hpp"
#include "zip/sink.hpp"
#include "zip/writer.hpp"

namespace vellory {

namespace batch {
class ThreadPool;
}

// Identifier, title, language (an empty value counts), then a non-empty spine.
Result<void> check_book_writable(const Book& book);

bool has_ncx_item(const std::vector<SharedItem>& items) noexcept;
bool has_nav_document_item(const std::vector<SharedItem>& items) noexcept;

// True when `href` is an absolute URL: a scheme (an ASCII letter, then
// letters, digits, "+", "-" or ".") and ":" before any "/", "?" or "#".
bool is_remote_href(std::string_view href) noexcept;

// The archive entry name of an item with this href.
std::string item_entry_name(std::string_view href);

// What `write_epub_archive` can be told, so that tests reach with small data
// what real books reach only with gigabytes: the entry data limit, and the
// pool that compresses a book of 8 MiB of content or more (none: the
// process-wide pool; a pool of one thread keeps compression on the calling
// thread).
struct ArchiveSettings {
    uint64_t data_limit = zip::kEntryDataLimit;
    batch::ThreadPool* pool = nullptr;
};

// The entries and the central directory, into `sink` (the book checks not
// included; nothing reaches the sink when the entries are refused).
Result<void> write_epub_archive(const Book& book, zip::Sink& sink, const ArchiveSettings& settings = {});

// The two ends of the module functions: checks, then the archive, in a new
// buffer or in the file at `path`.
Result<ByteBuffer> write_epub_to_bytes(const Book& book);
Result<void> write_epub_to_path(const Book& book, std::string_view path);

}  // namespace vellory
