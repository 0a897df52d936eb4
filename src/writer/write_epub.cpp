// The writer sequence over either sink. Item data goes from the item's
// content cell straight into the archive writer, which compresses it into
// the sink's own room: the in-memory archive is one buffer, built without an
// intermediate copy.
//
// A book with kParallelContent bytes of content or more has its items
// compressed ahead on the process-wide thread pool while the calling thread
// waits, then written in order. Each entry is compressed as one buffer with
// the same settings whichever thread does it, so the archive is the same
// bytes for any number of threads. Entries from the first duplicate name on
// are not compressed ahead: the write fails there anyway. When the pool
// cannot be had, everything is compressed on the calling thread.
#include "writer/write_epub.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "batch/process_pool.hpp"
#include "reader/archive_entry.hpp"
#include "reader/href.hpp"
#include "writer/nav_document.hpp"
#include "writer/ncx_document.hpp"
#include "writer/output_file.hpp"
#include "writer/package_document.hpp"
#include "writer/xml_text.hpp"
#include "zip/writer.hpp"

namespace vellory {
namespace {

constexpr std::string_view kMimetype = "application/epub+zip";
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" version=\"1.0\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"EPUB/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>";
constexpr std::string_view kNcxMediaType = "application/x-dtbncx+xml";
constexpr std::string_view kXhtmlMediaType = "application/xhtml+xml";

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

constexpr uint64_t kParallelContent = uint64_t{8} << 20;

Result<void> added(std::expected<void, zip::Error> r) {
    if (!r) return fail(to_epub_error(std::move(r.error())));
    return {};
}

bool wants_generated_ncx(const ItemData& item) noexcept { return item.media_type == kNcxMediaType; }
bool wants_generated_nav(const ItemData& item) noexcept {
    return item.item_type == ItemType::Navigation && item.media_type == kXhtmlMediaType;
}

// Item contents deflated ahead of writing, by position in the item list;
// an empty slot is written by the calling thread in its turn.
class DeflatedAhead {
public:
    DeflatedAhead(const Book& book, const std::vector<std::string>& names) {
        uint64_t total = 0;
        for (const SharedItem& item : book.items) total += item->bytes().size();  // lazy items load here
        if (total < kParallelContent) return;
        auto pool = batch::process_thread_pool();
        if (!pool || (*pool)->thread_count() < 2) return;

        // Only the entries before the first repeated name will be written.
        std::unordered_set<std::string_view> seen{"mimetype", "META-INF/container.xml", "EPUB/content.opf"};
        size_t usable = 0;
        while (usable < names.size() && seen.insert(names[usable]).second) ++usable;

        std::vector<size_t> order;
        for (size_t i = 0; i < usable; ++i)
            if (!book.items[i]->bytes().empty()) order.push_back(i);
        // Largest first, so that one long entry does not finish alone.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return book.items[a]->bytes().size() > book.items[b]->bytes().size();
        });
        slots_.resize(book.items.size());
        (*pool)->for_each_index(order.size(), [&](size_t j) {
            thread_local std::unique_ptr<zip::Compressor> compressor;
            if (!compressor) compressor = std::make_unique<zip::Compressor>();
            size_t i = order[j];
            slots_[i].emplace(zip::deflate_whole(*compressor, book.items[i]->bytes().span()));
        });
    }

    // The deflated data of item i, handed over once, or null.
    std::optional<zip::DeflatedData> take(size_t i) {
        if (i >= slots_.size() || !slots_[i]) return std::nullopt;
        std::optional<zip::DeflatedData> out = std::move(slots_[i]);
        slots_[i].reset();
        return out;
    }

private:
    std::vector<std::optional<zip::DeflatedData>> slots_;
};

}  // namespace

Result<void> check_book_writable(const Book& book) {
    if (!first_dc_value(book.metadata, "identifier")) return fail(EpubError(EpubError::Kind::MissingIdentifier));
    if (!first_dc_value(book.metadata, "title")) return fail(EpubError(EpubError::Kind::MissingTitle));
    if (!first_dc_value(book.metadata, "language")) return fail(EpubError(EpubError::Kind::MissingLanguage));
    if (book.spine.empty()) return fail(EpubError(EpubError::Kind::EmptySpine));
    return {};
}

bool has_ncx_item(const std::vector<SharedItem>& items) noexcept {
    for (const SharedItem& item : items)
        if (item->media_type == kNcxMediaType) return true;
    return false;
}

bool has_nav_document_item(const std::vector<SharedItem>& items) noexcept {
    for (const SharedItem& item : items)
        if (item->item_type == ItemType::Navigation && item->media_type == kXhtmlMediaType) return true;
    return false;
}

std::string item_entry_name(std::string_view href) {
    // The package document carries the href with non-XML characters
    // replaced; the entry is named from that same text so a reader finds it.
    return decode_percent_pieces(resolve_href("EPUB/", replace_non_xml_chars(href)));
}

Result<void> write_epub_archive(const Book& book, zip::Sink& sink) {
    zip::Writer archive(sink);
    if (auto r = added(archive.add("mimetype", zip::Method::Stored, bytes_of(kMimetype))); !r) return r;
    if (auto r = added(archive.add("META-INF/container.xml", zip::Method::Deflated, bytes_of(kContainer))); !r)
        return r;

    bool has_ncx = has_ncx_item(book.items);
    bool add_nav = !is_epub2_version(book.version) && !has_nav_document_item(book.items);
    {
        std::string opf = build_opf_document(book, has_ncx, add_nav);
        if (auto r = added(archive.add("EPUB/content.opf", zip::Method::Deflated, bytes_of(opf))); !r) return r;
    }
    std::string_view uid = first_dc_value(book.metadata, "identifier").value_or("");

    std::vector<std::string> names;
    names.reserve(book.items.size());
    for (const SharedItem& item : book.items) names.push_back(item_entry_name(item->href));
    DeflatedAhead ahead(book, names);

    std::optional<std::string> ncx, nav;
    for (size_t i = 0; i < book.items.size(); ++i) {
        const ItemData& item = *book.items[i];
        if (auto deflated = ahead.take(i)) {
            if (auto r = added(archive.add_deflated(names[i], *deflated)); !r) return r;
            continue;
        }
        std::span<const uint8_t> data = item.bytes().span();
        if (data.empty()) {
            if (wants_generated_ncx(item)) {
                if (!ncx) ncx = build_ncx_document(book, uid);
                data = bytes_of(*ncx);
            } else if (wants_generated_nav(item)) {
                if (!nav) nav = build_nav_document(book.toc);
                data = bytes_of(*nav);
            }
        }
        if (auto r = added(archive.add(names[i], zip::Method::Deflated, data)); !r) return r;
    }
    if (add_nav) {
        std::string generated = build_nav_document(book.toc);
        if (auto r = added(archive.add("EPUB/nav.xhtml", zip::Method::Deflated, bytes_of(generated))); !r) return r;
    }
    return added(archive.finish());
}

Result<ByteBuffer> write_epub_to_bytes(const Book& book) {
    if (auto ok = check_book_writable(book); !ok) return fail(std::move(ok.error()));
    zip::BufferSink sink(64 * 1024);
    if (auto r = write_epub_archive(book, sink); !r) return fail(std::move(r.error()));
    return sink.take();
}

Result<void> write_epub_to_path(const Book& book, std::string_view path) {
    if (auto ok = check_book_writable(book); !ok) return ok;
    auto file = OutputFile::open(path);
    if (!file) return fail(std::move(file.error()));
    zip::FileSink sink(file->fd());
    if (auto r = write_epub_archive(book, sink); !r) return r;  // the file is abandoned
    return file->commit();
}

}  // namespace vellory
