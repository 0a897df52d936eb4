// The pipeline's steps in order. Documents are decoded as UTF-8 with
// replacement; valid bytes (the usual case) are parsed in place, without a
// copy. The package document's text and tree stay alive until the book is
// assembled, since the manifest entries are views into them.
//
// Eager items: one read per entry straight into a buffer sized from the
// declared size, moved into the item's cell; no other copy is made. Entries
// are read in archive order, items listed in manifest order.
#include "reader/pipeline.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "model/item_type.hpp"
#include "reader/archive_entry.hpp"
#include "reader/container.hpp"
#include "reader/item_entry.hpp"
#include "reader/metadata_reader.hpp"
#include "reader/mimetype.hpp"
#include "reader/nav_document.hpp"
#include "reader/ncx_document.hpp"
#include "reader/package.hpp"
#include "reader/refines.hpp"
#include "reader/shared_archive.hpp"
#include "unicode/utf8.hpp"
#include "xml/document.hpp"

namespace vellory {
namespace {

// A document's text: a view of the bytes when they are valid UTF-8,
// otherwise their decoding with replacement, kept in `storage`.
std::string_view document_text(const ByteBuffer& bytes, std::string& storage) {
    std::string_view raw = bytes.view();
    if (unicode::is_valid_utf8(raw)) return raw;
    storage = unicode::decode_utf8_lossy(raw);
    return storage;
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Eager contents, read in the order the entries lie in the archive, so that a
// file is read front to back; each lands at its manifest position. Items whose
// hrefs lead to the same entry (the same href repeated, or written once plain
// and once with escapes) share one copy of its bytes, so a manifest repeating
// one href cannot multiply the memory a read takes.
std::vector<ContentCell::SharedBytes> read_contents(const zip::Archive& archive,
                                                    const std::vector<ItemEntry>& found) {
    std::vector<size_t> order;
    order.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i].entry) order.push_back(i);  // absent entries stay empty
    // Items of one entry sort next to each other (by offset, then entry).
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const zip::Entry* x = found[a].entry;
        const zip::Entry* y = found[b].entry;
        if (x->local_header_offset != y->local_header_offset) return x->local_header_offset < y->local_header_offset;
        if (x != y) return std::less<>{}(x, y);
        return a < b;
    });
    std::vector<ContentCell::SharedBytes> contents(found.size());
    const zip::Entry* previous_entry = nullptr;
    ContentCell::SharedBytes previous;
    for (size_t i : order) {
        if (found[i].entry == previous_entry) {
            contents[i] = previous;
            continue;
        }
        auto bytes = read_archive_entry(archive, found[i].path);
        previous = ContentCell::share(bytes ? std::move(*bytes) : ByteBuffer{});
        previous_entry = found[i].entry;
        contents[i] = previous;
    }
    return contents;
}

std::vector<SharedItem> build_items(const zip::Archive& archive, const Manifest& manifest,
                                    std::string_view package_dir, const std::shared_ptr<const SharedArchive>& lazy) {
    const auto& entries = manifest.entries();
    std::vector<ItemEntry> found;
    found.reserve(entries.size());
    for (const ManifestEntry& e : entries) found.push_back(find_item_entry(archive, package_dir, e.href));
    std::vector<ContentCell::SharedBytes> contents;
    if (!lazy) contents = read_contents(archive, found);

    std::vector<SharedItem> items;
    items.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ManifestEntry& e = entries[i];
        ItemType type = classify_item_type(e.media_type, e.properties);
        std::shared_ptr<ItemData> item;
        if (lazy) {
            item = std::make_shared<ItemData>();
            item->id.assign(e.id);
            item->href.assign(e.href);
            item->media_type.assign(e.media_type);
            item->item_type = type;
            // The entry is found now, in the index the loads will use, so a
            // load looks up one exact name and the source holds one text.
            item->lazy_source.emplace(LazySource{std::move(found[i].path), lazy});
        } else {
            item = new_item_data(std::string(e.id), std::string(e.href), std::string(e.media_type), type,
                                 contents[i] ? std::move(contents[i]) : ContentCell::share({}));
        }
        item->properties = owned(e.properties);
        item->media_overlay = owned(e.media_overlay);
        item->fallback = owned(e.fallback);
        items.push_back(std::move(item));
    }
    return items;
}

// The parsed table of contents at one manifest entry, or none when it cannot
// be read or does not parse.
template <typename Parse>
std::optional<std::vector<TocEntry>> read_toc(const zip::Archive& archive, std::string_view package_dir,
                                              const ManifestEntry& entry, Parse parse) {
    ItemEntry found = find_item_entry(archive, package_dir, entry.href);
    if (!found.entry) return std::nullopt;
    auto bytes = read_archive_entry(archive, found.path);
    if (!bytes) return std::nullopt;
    std::string storage;
    auto toc = parse(document_text(*bytes, storage));
    if (!toc) return std::nullopt;
    return std::move(*toc);
}

std::vector<TocEntry> choose_toc(const zip::Archive& archive, const ReadOptions& options, const Manifest& manifest,
                                 const SpineResult& spine, std::string_view package_dir) {
    if (!options.ignore_nav) {
        if (const ManifestEntry* nav = find_nav_item(manifest)) {
            auto toc = read_toc(archive, package_dir, *nav, parse_nav_document);
            if (toc && !toc->empty()) return std::move(*toc);
        }
    }
    if (options.ignore_ncx || !spine.toc_id) return {};
    const ManifestEntry* ncx = manifest.find(*spine.toc_id);
    if (!ncx) return {};
    auto toc = read_toc(archive, package_dir, *ncx, parse_ncx_document);
    return toc ? std::move(*toc) : std::vector<TocEntry>{};
}

}  // namespace

Result<Book> run_pipeline(const zip::Archive& archive, const ReadOptions& options,
                          const std::shared_ptr<const SharedArchive>& lazy) {
    check_mimetype(archive);

    auto container = read_archive_entry(archive, "META-INF/container.xml");
    if (!container) return fail(EpubError(EpubError::Kind::MissingContainer));
    std::string package_path;
    {
        std::string storage;
        auto path = find_rootfile_path(document_text(*container, storage));
        if (!path) return fail(std::move(path.error()));
        package_path = std::move(*path);
    }

    auto package_bytes = read_archive_entry(archive, package_path);
    if (!package_bytes) return fail(EpubError(EpubError::Kind::OpfNotFound, package_path));
    std::string package_storage;
    std::string_view package_text = document_text(*package_bytes, package_storage);
    auto package = xml::parse(package_text);
    if (!package) return fail(EpubError(EpubError::Kind::InvalidOpf, std::move(package.error().text)));
    xml::Node root = package->root_element();

    std::string version(root.attribute("version").value_or("3.0"));

    xml::Node metadata_section = find_package_section(root, "metadata");
    xml::Node manifest_section = find_package_section(root, "manifest");
    xml::Node spine_section = find_package_section(root, "spine");
    MetadataStore metadata = metadata_section ? parse_metadata(metadata_section) : MetadataStore{};
    Manifest manifest = manifest_section ? parse_manifest(manifest_section) : Manifest{};
    SpineResult spine = spine_section ? parse_spine(spine_section) : SpineResult{};

    size_t slash = package_path.rfind('/');
    std::string_view package_dir =
        slash == std::string::npos ? std::string_view{} : std::string_view(package_path).substr(0, slash + 1);

    std::vector<SharedItem> items = build_items(archive, manifest, package_dir, lazy);
    std::vector<TocEntry> toc = choose_toc(archive, options, manifest, spine, package_dir);
    apply_refines(metadata);
    return assemble_book(std::move(metadata), std::move(items), std::move(spine.entries), std::move(toc),
                         std::move(version));
}

}  // namespace vellory
