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
#include <array>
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

batch::ThreadPool* compression_pool(uint64_t content, batch::ThreadPool* given) {
    if (content < kParallelContent) return nullptr;
    batch::ThreadPool* pool = given;
    if (!pool) {
        auto process_pool = batch::process_thread_pool();
        if (!process_pool) return nullptr;
        pool = *process_pool;
    }
    return pool->thread_count() < 2 ? nullptr : pool;
}

Result<void> add_entries(zip::Writer& archive, const std::vector<PendingEntry>& entries, uint64_t content,
                         const ArchiveSettings& settings) {
    batch::ThreadPool* pool = compression_pool(content, settings.pool);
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
            if (data.size() >= settings.data_limit) return;  // refused by add_deflated, left uncompressed
            window[i - begin] = zip::deflate_whole(thread_compressor(), data);
        });
        for (size_t i = begin; i < end; ++i)
            if (auto r = added(archive.add_deflated(entries[i].name, window[i - begin], entries[i].data)); !r)
                return r;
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

bool is_remote_href(std::string_view href) noexcept {
    auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (href.empty() || !ascii_letter(href[0])) return false;
    for (size_t i = 1; i < href.size(); ++i) {
        char c = href[i];
        if (c == ':') return true;
        if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string item_entry_name(std::string_view href) {
    // The package document carries the href with non-XML characters
    // replaced; the entry is named from that same text so a reader finds it.
    return decode_percent_pieces(resolve_href("EPUB/", replace_non_xml_chars(href)));
}

namespace {

// Everything an archive will hold, gathered before anything is written: the
// generated documents, and per item entry its name and a view of its data.
// The views point into the items' content cells and into the documents kept
// here, so a plan is built in place and never moved.
class ArchivePlan {
public:
    explicit ArchivePlan(const ArchiveSettings& settings) : settings_(settings) {}
    ArchivePlan(const ArchivePlan&) = delete;
    ArchivePlan& operator=(const ArchivePlan&) = delete;

    // Loads lazily read items, builds the documents, names the entries and
    // makes every refusal that the names and sizes decide.
    Result<void> build(const Book& book);
    Result<void> write(zip::Sink& sink) const;

private:
    const ArchiveSettings settings_;
    std::string opf_;
    std::optional<std::string> ncx_, nav_;
    // mimetype (stored), the container and the package document (deflated).
    std::array<PendingEntry, 3> fixed_;
    std::vector<PendingEntry> entries_;  // the items', then the added navigation document
    uint64_t content_ = 0;
};

Result<void> ArchivePlan::build(const Book& book) {
    bool has_ncx = has_ncx_item(book.items);
    bool add_nav = !is_epub2_version(book.version) && !has_nav_document_item(book.items);
    opf_ = build_opf_document(book, has_ncx, add_nav);
    fixed_ = {PendingEntry{"mimetype", bytes_of(kMimetype)},
              PendingEntry{"META-INF/container.xml", bytes_of(kContainer)},
              PendingEntry{"EPUB/content.opf", bytes_of(opf_)}};
    std::string_view uid = first_dc_value(book.metadata, "identifier").value_or("");

    entries_.reserve(book.items.size() + 1);
    for (const SharedItem& item : book.items) {
        std::span<const uint8_t> data = item->bytes().span();  // lazily read items load here
        // A remote resource read from a book holds nothing (the reader finds
        // no entry for it); content, from an archive or from the caller, is
        // always written.
        if (data.empty() && is_remote_href(item->href)) continue;
        std::string name = item_entry_name(item->href);
        if (name.empty())
            return fail(to_epub_error(zip::Error::invalid("Empty file name for href: " + item->href)));
        if (data.empty()) {
            if (is_ncx_item(*item)) {
                if (!ncx_) ncx_ = build_ncx_document(book, uid);
                data = bytes_of(*ncx_);
            } else if (is_nav_document_item(*item)) {
                if (!nav_) nav_ = build_nav_document(book.toc);
                data = bytes_of(*nav_);
            }
        }
        entries_.push_back({std::move(name), data});
        content_ += data.size();
    }
    if (add_nav) {  // then no item is a navigation document, so `nav_` is still unbuilt
        nav_ = build_nav_document(book.toc);
        entries_.push_back({"EPUB/nav.xhtml", bytes_of(*nav_)});
    }

    std::vector<zip::PlannedEntry> planned;
    planned.reserve(fixed_.size() + entries_.size());
    for (const PendingEntry& e : fixed_) planned.push_back({e.name, e.data.size()});
    for (const PendingEntry& e : entries_) planned.push_back({e.name, e.data.size()});
    return added(zip::check_planned_entries(planned, settings_.data_limit));
}

Result<void> ArchivePlan::write(zip::Sink& sink) const {
    zip::Writer archive(sink, settings_.data_limit);
    for (size_t i = 0; i < fixed_.size(); ++i) {
        zip::Method method = i == 0 ? zip::Method::Stored : zip::Method::Deflated;  // mimetype is stored
        if (auto r = added(archive.add(fixed_[i].name, method, fixed_[i].data)); !r) return r;
    }
    if (auto r = add_entries(archive, entries_, content_, settings_); !r) return r;
    return added(archive.finish());
}

}  // namespace

Result<void> write_epub_archive(const Book& book, zip::Sink& sink, const ArchiveSettings& settings) {
    ArchivePlan plan(settings);
    if (auto r = plan.build(book); !r) return r;
    return plan.write(sink);
}

Result<ByteBuffer> write_epub_to_bytes(const Book& book) {
    if (auto ok = check_book_writable(book); !ok) return fail(std::move(ok.error()));
    zip::BufferSink sink(64 * 1024);  // in memory: a refused plan leaves nothing to undo
    if (auto r = write_epub_archive(book, sink); !r) return fail(std::move(r.error()));
    return sink.take();
}

Result<void> write_epub_to_path(const Book& book, std::string_view path) {
    if (auto ok = check_book_writable(book); !ok) return ok;
    ArchivePlan plan({});
    if (auto r = plan.build(book); !r) return r;  // refused before the file is touched
    auto file = OutputFile::open(path);
    if (!file) return fail(std::move(file.error()));
    zip::FileSink sink(file->fd());
    if (auto r = plan.write(sink); !r) return r;  // the file is abandoned
    return file->commit();
}

}  // namespace vellory
