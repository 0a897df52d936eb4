// Fuzz target: a read publication written and read again.
//
// The input is that of fuzz_epub_parts (options byte, then "@@name" sections
// packed into a stored archive). When the read succeeds and the book passes
// the writer's checks, it is written to bytes, and the written archive is
// read again, eagerly. The second read must succeed and give back what the
// first read's book says it should:
//
// - The write itself fails only where the entry names force it: the names
//   are "mimetype", "META-INF/container.xml", "EPUB/content.opf", each
//   item's `item_entry_name` in list order (items whose href is an absolute
//   URL and that hold no content have no entry), then "EPUB/nav.xhtml" when one is added. The first
//   item whose name is empty, else the first name longer than 65,535 bytes
//   or the first repeated name, else the first name in entry order that is
//   the folder of another name, must make the write fail with exactly that
//   error, and nothing else may.
// - The written archive's entries are those names, in that order.
// - Values come back exactly: the writer writes the white space that a
//   parser would normalise (a carriage return, and a tab or line feed in an
//   attribute value) as character references.
// - Items: the written manifest lists the book's items in order, then the
//   added navigation item, whose id ("nav", or the first free "nav-N") no
//   item has. Ids therefore never repeat; the expected list is still built
//   the way the reader keeps the last item of a repeated id, at that item's
//   place, so that a repeat would show.
//   Each item keeps its id, href, media type, properties, media overlay and
//   fallback (read back as attributes), and its content is the data of the
//   written entry that the second read finds for its href: the entry named
//   `resolve_href("EPUB/", href)` when there is one, else the entry named by
//   that path percent-decoded (`decode_percent_pieces`), else nothing. An
//   entry's data is the item's content, or, when that was empty, the
//   generated NCX or navigation document the writer puts there.
// - The spine comes back entry for entry (idref, linear, properties), the
//   version as "2.0" or "3.0", and the first identifier, title and language
//   values as written.
// - When the second read's table of contents comes from a generated
//   document, it is the first book's: from the navigation document with
//   titles trimmed, from the NCX with every entry that has no href but has
//   children replaced by them. A table of contents with no source at all
//   is empty. Where an item's own navigation document or NCX is read, the
//   table is not compared.
//
// Any difference is a fault of the reader or the writer: the target prints
// what differs and aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pack_parts.hpp"
#include "reader/href.hpp"
#include "reader/read_epub.hpp"
#include "touch_book.hpp"
#include "unicode/properties.hpp"
#include "writer/nav_document.hpp"
#include "writer/ncx_document.hpp"
#include "writer/package_document.hpp"
#include "writer/write_epub.hpp"
#include "zip/archive.hpp"

namespace {

using vellory::Book;
using vellory::ItemData;
using vellory::TocEntry;

constexpr std::string_view kMimetype = "application/epub+zip";
constexpr std::string_view kNcxMediaType = "application/x-dtbncx+xml";
constexpr std::string_view kXhtmlMediaType = "application/xhtml+xml";
constexpr size_t kMaxEntryName = 0xFFFF;

// A text for the report: printable ASCII as is, everything else escaped.
std::string shown(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s.substr(0, 512)) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += s.size() > 512 ? "\"..." : "\"";
    return out;
}

std::string shown(const std::string& s) { return shown(std::string_view(s)); }
std::string shown(const std::optional<std::string>& s) { return s ? shown(*s) : "(none)"; }

std::string shown(std::span<const uint8_t> bytes) {
    return std::to_string(bytes.size()) + " bytes " +
           shown(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_write: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

template <typename T>
void expect_equal(const std::string& what, const T& expected, const T& got) {
    if (expected != got) finding(what + ": expected " + shown(expected) + ", got " + shown(got));
}

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The table of contents read back from a generated navigation document:
// titles trimmed, hrefs as attributes.
std::vector<TocEntry> nav_read_back(const std::vector<TocEntry>& toc) {
    std::vector<TocEntry> out;
    for (const TocEntry& e : toc) {
        out.emplace_back(std::string(vellory::unicode::trim_white_space(e.title)),
                         e.href, nav_read_back(e.children));
    }
    return out;
}

// The same from a generated NCX, where an entry without href that has
// children is replaced by them.
void append_ncx_read_back(std::vector<TocEntry>& out, const std::vector<TocEntry>& toc) {
    for (const TocEntry& e : toc) {
        if (e.href.empty() && !e.children.empty()) {
            append_ncx_read_back(out, e.children);
            continue;
        }
        std::vector<TocEntry> children;
        append_ncx_read_back(children, e.children);
        out.emplace_back(e.title, e.href, std::move(children));
    }
}

std::vector<TocEntry> ncx_read_back(const std::vector<TocEntry>& toc) {
    std::vector<TocEntry> out;
    append_ncx_read_back(out, toc);
    return out;
}

// Both trees are at most 100 levels deep (the readers' limit).
void compare_toc(const std::string& at, const std::vector<TocEntry>& want, const std::vector<TocEntry>& got) {
    if (want.size() != got.size())
        finding(at + ": expected " + std::to_string(want.size()) + " entries, got " + std::to_string(got.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        std::string here = at + "[" + std::to_string(i) + "]";
        expect_equal(here + " title", want[i].title, got[i].title);
        expect_equal(here + " href", want[i].href, got[i].href);
        compare_toc(here, want[i].children, got[i].children);
    }
}

// One entry of the written archive, as the writer's sequence defines it.
struct Entry {
    enum class Kind { Fixed, Own, Nav, Ncx };
    std::string name;
    std::span<const uint8_t> data;
    Kind kind = Kind::Own;  // Fixed: data not known here (container, package document)
    std::string href;       // of an item's entry
};

// One manifest item of the written package document.
struct WrittenItem {
    std::string id, href, media_type;
    std::optional<std::string> properties, media_overlay, fallback;
};

// The error the write must end with for these entry names, or none. A
// folder clash is given as the prefix of the error, since the entry it
// names inside the folder is any one of them.
struct ForcedError {
    std::string text;
    bool prefix = false;
};

std::optional<ForcedError> forced_write_error(const std::vector<Entry>& entries) {
    for (const Entry& e : entries)
        if (e.name.empty()) return ForcedError{"ZIP error: invalid Zip archive: Empty file name for href: " + e.href};
    std::unordered_map<std::string_view, size_t> index;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        if (name.size() > kMaxEntryName)
            return ForcedError{"ZIP error: invalid Zip archive: File name longer than 65535 bytes"};
        if (!index.emplace(name, i).second) return ForcedError{"ZIP error: invalid Zip archive: Duplicate filename: " + name};
    }
    size_t folder = entries.size();
    for (const Entry& e : entries) {
        for (size_t slash = e.name.find('/'); slash != std::string::npos; slash = e.name.find('/', slash + 1)) {
            auto found = index.find(std::string_view(e.name).substr(0, slash));
            if (found != index.end()) folder = std::min(folder, found->second);
        }
    }
    if (folder == entries.size()) return std::nullopt;
    return ForcedError{"ZIP error: invalid Zip archive: File name used as a folder: " + entries[folder].name + " (by " +
                       entries[folder].name + "/", true};
}

void check_round_trip(const Book& first) {
    const bool add_nav = !vellory::is_epub2_version(first.version) && !vellory::has_nav_document_item(first.items);

    std::vector<Entry> entries;
    entries.push_back({"mimetype", bytes_of(kMimetype)});
    entries.push_back({"META-INF/container.xml", {}, Entry::Kind::Fixed});
    entries.push_back({"EPUB/content.opf", {}, Entry::Kind::Fixed});
    std::vector<size_t> entry_of(first.items.size(), SIZE_MAX);  // each item's entry, when it has one
    for (size_t i = 0; i < first.items.size(); ++i) {
        const std::string& href = first.items[i]->href;
        // Only a remote resource without content goes without an entry.
        if (vellory::is_remote_href(href) && first.items[i]->bytes().empty()) continue;
        entry_of[i] = entries.size();
        entries.push_back({vellory::item_entry_name(href), {}, Entry::Kind::Own, href});
    }
    if (add_nav) entries.push_back({"EPUB/nav.xhtml", {}, Entry::Kind::Nav});
    std::optional<ForcedError> forced = forced_write_error(entries);

    auto written = vellory::write_epub_to_bytes(first);
    if (forced) {
        if (written) finding("the write succeeded; expected " + shown(forced->text));
        std::string got = written.error().display();
        expect_equal("write error", forced->text, forced->prefix ? got.substr(0, forced->text.size()) : got);
        return;
    }
    if (!written) finding("the write failed: " + shown(written.error().display()));
    std::span<const uint8_t> archive = written->span();
    // "mimetype" first and stored: its data at byte 38.
    if (archive.size() < 58 || std::string_view(reinterpret_cast<const char*>(archive.data() + 38), 20) != kMimetype)
        finding("the archive does not start with the stored mimetype entry");

    // The archive holds exactly the planned entries, in order.
    auto listing = vellory::zip::Archive::open_memory(archive);
    if (!listing) finding("the written archive does not open: " + listing.error().text);
    if (listing->entries().size() != entries.size())
        finding("the archive has " + std::to_string(listing->entries().size()) + " entries, expected " +
                std::to_string(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        expect_equal("entry " + std::to_string(i) + " name", entries[i].name, std::string(listing->entries()[i].name));

    // The data of every entry (content cells are filled by now).
    std::string_view uid = vellory::first_dc_value(first.metadata, "identifier").value_or("");
    std::optional<std::string> ncx, nav;
    for (size_t i = 0; i < first.items.size(); ++i) {
        if (entry_of[i] == SIZE_MAX) continue;
        const ItemData& item = *first.items[i];
        Entry& entry = entries[entry_of[i]];
        entry.data = item.bytes().span();
        if (!entry.data.empty()) continue;
        if (item.media_type == kNcxMediaType) {
            if (!ncx) ncx = vellory::build_ncx_document(first, uid);
            entry.data = bytes_of(*ncx);
            entry.kind = Entry::Kind::Ncx;
        } else if (item.item_type == vellory::ItemType::Navigation && item.media_type == kXhtmlMediaType) {
            if (!nav) nav = vellory::build_nav_document(first.toc);
            entry.data = bytes_of(*nav);
            entry.kind = Entry::Kind::Nav;
        }
    }
    std::string added_nav;
    if (add_nav) {
        added_nav = vellory::build_nav_document(first.toc);
        entries.back().data = bytes_of(added_nav);
    }
    std::unordered_map<std::string_view, const Entry*> by_name;
    for (const Entry& e : entries) by_name.emplace(e.name, &e);

    auto second = vellory::read_epub_from_bytes(archive, vellory::ReadOptions{});
    if (!second) finding("the second read failed: " + shown(second.error().display()));

    // Items.
    std::vector<WrittenItem> manifest;
    for (const auto& item : first.items) {
        manifest.push_back({item->id, item->href, item->media_type, item->properties, item->media_overlay,
                            item->fallback});
    }
    if (add_nav) manifest.push_back({vellory::added_nav_id(first), "nav.xhtml", std::string(kXhtmlMediaType), "nav", {}, {}});
    std::unordered_map<std::string_view, size_t> last;
    for (size_t i = 0; i < manifest.size(); ++i) last.insert_or_assign(manifest[i].id, i);
    std::vector<const WrittenItem*> expected;
    std::vector<const Entry*> expected_entry;  // the entry each one is read from, found by exact name
    for (size_t i = 0; i < manifest.size(); ++i)
        if (last[manifest[i].id] == i) expected.push_back(&manifest[i]);

    if (expected.size() != second->items.size())
        finding("the second read has " + std::to_string(second->items.size()) + " items, expected " +
                std::to_string(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const WrittenItem& want = *expected[i];
        const ItemData& got = *second->items[i];
        std::string at = "item " + std::to_string(i) + " (id " + shown(want.id) + ") ";
        expect_equal(at + "id", want.id, got.id);
        expect_equal(at + "href", want.href, got.href);
        expect_equal(at + "media type", want.media_type, got.media_type);
        expect_equal(at + "properties", want.properties, got.properties);
        expect_equal(at + "media overlay", want.media_overlay, got.media_overlay);
        expect_equal(at + "fallback", want.fallback, got.fallback);

        std::string path = vellory::resolve_href("EPUB/", want.href);
        auto found = by_name.find(path);
        expected_entry.push_back(found == by_name.end() ? nullptr : found->second);
        if (found == by_name.end()) found = by_name.find(vellory::decode_percent_pieces(path));
        if (found != by_name.end() && found->second->kind == Entry::Kind::Fixed) continue;
        std::span<const uint8_t> want_data = found == by_name.end() ? std::span<const uint8_t>{} : found->second->data;
        std::span<const uint8_t> got_data = got.bytes().span();
        if (!std::equal(want_data.begin(), want_data.end(), got_data.begin(), got_data.end()))
            finding(at + "content (entry " + shown(path) + "): expected " + shown(want_data) + ", got " +
                    shown(got_data));
    }

    // Spine.
    if (first.spine.size() != second->spine.size())
        finding("the second read has " + std::to_string(second->spine.size()) + " spine entries, expected " +
                std::to_string(first.spine.size()));
    for (size_t i = 0; i < first.spine.size(); ++i) {
        std::string at = "spine entry " + std::to_string(i) + " ";
        expect_equal(at + "idref", first.spine[i].idref, second->spine[i].idref);
        expect_equal(at + "properties", first.spine[i].properties, second->spine[i].properties);
        if (first.spine[i].linear != second->spine[i].linear) finding(at + "linear differs");
    }

    // Table of contents, when it comes from a generated document: the
    // second read takes the first manifest item whose properties hold "nav",
    // and, when that gives no entries, the item the spine's toc attribute
    // names (the first NCX item's id).
    std::optional<Entry::Kind> source;  // the generated document it comes from, when known
    auto names_nav = [](const WrittenItem* w) { return w->properties && w->properties->find("nav") != std::string::npos; };
    size_t nav_at = std::find_if(expected.begin(), expected.end(), names_nav) - expected.begin();
    bool nav_empty = false;  // the navigation document read gives no entries
    if (nav_at == expected.size()) {
        nav_empty = true;
    } else if (expected_entry[nav_at] && expected_entry[nav_at]->kind == Entry::Kind::Nav) {
        if (!first.toc.empty()) source = Entry::Kind::Nav;
        nav_empty = first.toc.empty();
    }
    if (nav_empty) {
        const ItemData* first_ncx = nullptr;
        for (const auto& item : first.items)
            if (item->media_type == kNcxMediaType) {
                first_ncx = item.get();
                break;
            }
        if (!first_ncx) {
            if (!second->toc.empty()) finding("the second read has a table of contents without a source");
        } else {
            std::string toc_id = first_ncx->id;
            for (size_t i = 0; i < expected.size(); ++i)
                if (expected[i]->id == toc_id && expected_entry[i] && expected_entry[i]->kind == Entry::Kind::Ncx)
                    source = Entry::Kind::Ncx;
        }
    }
    if (source == Entry::Kind::Nav) compare_toc("toc", nav_read_back(first.toc), second->toc);
    if (source == Entry::Kind::Ncx) compare_toc("toc", ncx_read_back(first.toc), second->toc);

    // Version and metadata.
    expect_equal<std::string>("version", vellory::is_epub2_version(first.version) ? "2.0" : "3.0", second->version);
    for (std::string_view name : {"identifier", "title", "language"}) {
        auto want = vellory::first_dc_value(first.metadata, name);
        auto got = vellory::first_dc_value(second->metadata, name);
        if (!got) finding("the second read has no " + std::string(name));
        expect_equal("first " + std::string(name), std::string(*want), std::string(*got));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vellory::ReadOptions options = fuzzing::options_from(data[0]);
    std::vector<uint8_t> archive = fuzzing::pack_input(data + 1, size - 1);
    auto book = vellory::read_epub_from_bytes(archive, options);
    if (!book || !vellory::check_book_writable(*book)) return 0;
    check_round_trip(*book);
    return 0;
}
