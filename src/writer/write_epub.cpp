// The writer sequence over either sink. Item data goes from the item's
// content cell straight into the archive writer, which compresses it into
// the sink's own room: the in-memory archive is one buffer, built without an
// intermediate copy.
//
// A book with kParallelContent bytes of content or more has its entries
// compressed on the process-wide thread pool, a window of about kWindow
// bytes of content at a time, while the calling thread waits and then
// writes the finished window in order. Each entry is still one whole DEFLATE
// stream made with the same settings whichever thread makes it, so the
// archive is the same bytes for any number of threads; the window bounds the
// compressed data held beside the sink. When the pool cannot be had (or has
// one thread), everything is compressed on the calling thread.
#include "writer/write_epub.hpp"

#include <algorithm>
#include <optional>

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

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

constexpr uint64_t kParallelContent = uint64_t{8} << 20;
constexpr uint64_t kWindow = uint64_t{32} << 20;

Result<void> added(std::expected<void, zip::Error> r) {
    if (!r) return fail(to_epub_error(std::move(r.error())));
    return {};
}

struct PendingEntry {
    std::string name;
    std::span<const uint8_t> data;
};

// One compressor per pool thread, kept for the thread's life.
const zip::Compressor& thread_compressor() {
    thread_local zip::Compressor compressor;
    return compressor;
}

batch::ThreadPool* compression_pool(uint64_t content) {
    if (content < kParallelContent) return nullptr;
    auto pool = batch::process_thread_pool();
    if (!pool || (*pool)->thread_count() < 2) return nullptr;
    return *pool;
}

Result<void> add_entries(zip::Writer& archive, const std::vector<PendingEntry>& entries, uint64_t content) {
    batch::ThreadPool* pool = compression_pool(content);
    if (!pool) {
        for (const PendingEntry& e : entries)
            if (auto r = added(archive.add(e.name, zip::Method::Deflated, e.data)); !r) return r;
        return {};
    }
    std::vector<zip::DeflatedData> window;
    std::vector<size_t> order;
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = begin;
        for (uint64_t bytes = 0; end < entries.size() && (end == begin || bytes < kWindow); ++end)
            bytes += entries[end].data.size();
        // Largest first, so that one long entry does not finish alone.
        order.resize(end - begin);
        for (size_t i = 0; i < order.size(); ++i) order[i] = begin + i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t x, size_t y) { return entries[x].data.size() > entries[y].data.size(); });
        window.clear();
        window.resize(end - begin);
        pool->for_each_index(order.size(), [&](size_t j) {
            size_t i = order[j];
            std::span<const uint8_t> data = entries[i].data;
            if (data.size() >= zip::kEntryDataLimit) {  // refused by add_deflated, left uncompressed
                window[i - begin].uncompressed_size = data.size();
                return;
            }
            window[i - begin] = zip::deflate_whole(thread_compressor(), data);
        });
        for (size_t i = begin; i < end; ++i)
            if (auto r = added(archive.add_deflated(entries[i].name, window[i - begin])); !r) return r;
        begin = end;
    }
    return {};
}

}  // namespace

Result<void> check_book_writable(const Book& book) {
    if (!first_dc_value(book.metadata, "identifier")) return fail(EpubError(EpubError::Kind::MissingIdentifier));
    if (!first_dc_value(book.metadata, "title")) return fail(EpubError(EpubError::Kind::MissingTitle));
    if (!first_dc_value(book.metadata, "language")) return fail(EpubError(EpubError::Kind::MissingLanguage));
    if (book.spine.empty()) return fail(EpubError(EpubError::Kind::EmptySpine));
    return {};
}

bool has_ncx_item(const std::vector<SharedItem>& items) noexcept {
    return std::any_of(items.begin(), items.end(), [](const SharedItem& item) { return is_ncx_item(*item); });
}

bool has_nav_document_item(const std::vector<SharedItem>& items) noexcept {
    return std::any_of(items.begin(), items.end(), [](const SharedItem& item) { return is_nav_document_item(*item); });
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

    std::optional<std::string> ncx, nav, added_nav;
    std::vector<PendingEntry> entries;
    entries.reserve(book.items.size() + 1);
    uint64_t content = 0;
    for (const SharedItem& item : book.items) {
        std::span<const uint8_t> data = item->bytes().span();  // lazily read items load here
        if (data.empty()) {
            if (is_ncx_item(*item)) {
                if (!ncx) ncx = build_ncx_document(book, uid);
                data = bytes_of(*ncx);
            } else if (is_nav_document_item(*item)) {
                if (!nav) nav = build_nav_document(book.toc);
                data = bytes_of(*nav);
            }
        }
        entries.push_back({item_entry_name(item->href), data});
        content += data.size();
    }
    if (add_nav) {
        added_nav = build_nav_document(book.toc);
        entries.push_back({"EPUB/nav.xhtml", bytes_of(*added_nav)});
    }
    if (auto r = add_entries(archive, entries, content); !r) return r;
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
