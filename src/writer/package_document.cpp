// build_opf_document in one pass into one text reserved up front (512 bytes
// plus 120 per item). Orders that the store leaves open (the other Dublin
// Core names, the OPF names) are its insertion order, so one book always
// gives the same document apart from the generated modification time.
#include "writer/package_document.hpp"

#include <time.h>

#include <cstdio>

#include "base/fault.hpp"
#include "writer/dc_element.hpp"
#include "writer/xml_text.hpp"

namespace vellory {
namespace {

constexpr std::string_view kOpfNamespace = "http://www.idpf.org/2007/opf";
constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";

// The four names that write_dc_section writes in its own fixed passes. The catch-all loop skips
// them so that no entry is written twice.
bool is_fixed_dc_name(std::string_view name) noexcept {
    return name == "identifier" || name == "title" || name == "language" || name == "creator";
}

// Only the first identifier's "id" attribute is considered. An id that is absent or fails
// is_valid_xml_name (an empty id fails too) gives "BookId". The returned view points into the
// book's attribute map, so it stays valid only while the book does.
std::string_view unique_identifier(const MetadataList* identifiers) {
    if (identifiers && !identifiers->empty()) {
        const std::string* id = identifiers->front().attributes.find("id");
        if (id && is_valid_xml_name(*id)) return *id;
    }
    return "BookId";
}

// Writes identifiers first, then titles, languages and creators, then every other name in the
// store's own order. A null store writes nothing.
void write_dc_section(std::string& out, const MetadataNames* dc, std::string_view uid, DcElementContext& context) {
    if (!dc) return;
    if (const MetadataList* identifiers = dc->find("identifier")) {
        for (size_t i = 0; i < identifiers->size(); ++i) {
            const MetadataEntry& entry = (*identifiers)[i];
            std::optional<std::string_view> passed;
            // The first identifier is given the uid, even when that is the "BookId" fallback, so
            // the package's unique-identifier attribute always names an element. Later identifiers
            // pass their own id, or none.
            if (i == 0) {
                passed = uid;
            } else if (const std::string* own = entry.attributes.find("id")) {
                passed = *own;
            }
            write_dc_element(out, "identifier", entry, passed, context);
        }
    }
    for (std::string_view name : {"title", "language", "creator"}) {
        if (const MetadataList* list = dc->find(name))
            for (const MetadataEntry& entry : *list) write_dc_element(out, name, entry, std::nullopt, context);
    }
    for (const auto& [name, list] : *dc) {
        // Skips names already written above and names that cannot be written as an element.
        if (is_fixed_dc_name(name) || !is_writable_element_name(name)) continue;
        for (const MetadataEntry& entry : list) write_dc_element(out, name, entry, std::nullopt, context);
    }
}

// Chooses one of two shapes. Property form is used when a "property" attribute exists, or when
// neither "name" nor "content" exists and the name has a colon. For example, "dcterms:modified"
// with no attributes gives <meta property="dcterms:modified">value</meta>. Otherwise the entry is
// empty: "cover" with a content attribute gives name="cover" plus that content, and entry.value is
// not written.
void write_opf_entry(std::string& out, std::string_view name, const MetadataEntry& entry) {
    const AttributeMap& attributes = entry.attributes;
    bool property_form = attributes.find("property") ||
                         (!attributes.find("name") && !attributes.find("content") &&
                          name.find(':') != std::string_view::npos);
    bool wrote_property = false, wrote_name = false, wrote_content = false;
    out.append("    <meta");
    // Stored attributes come first, in sorted_attributes order, and keys that are not writable are
    // dropped. The flags record which of the three keys were really written, so a generated
    // attribute never repeats one.
    for (const auto* kv : sorted_attributes(attributes)) {
        const std::string& key = kv->first;
        if (!is_writable_attribute_key(key)) continue;
        append_xml_attribute(out, key, kv->second);
        wrote_property |= key == "property";
        wrote_name |= key == "name";
        wrote_content |= key == "content";
    }
    if (property_form) {
        if (!wrote_property) append_xml_attribute(out, "property", name);
        out.push_back('>');
        append_xml_escaped(out, entry.value);
        out.append("</meta>\n");
    } else {
        if (!wrote_name) append_xml_attribute(out, "name", name);
        if (!wrote_content) append_xml_attribute(out, "content", entry.value);
        out.append("/>\n");
    }
}

// An item's own properties text wins. Otherwise a cover image gets "cover-image" and a navigation
// document gets "nav"; other items get no properties attribute.
void write_item(std::string& out, const ItemData& item) {
    out.append("    <item id=\"");
    append_xml_attribute_value(out, item.id);
    out.append("\" href=\"");
    append_xml_attribute_value(out, item.href);
    out.append("\" media-type=\"");
    append_xml_attribute_value(out, item.media_type);
    out.push_back('"');
    if (item.properties) {
        append_xml_attribute(out, "properties", *item.properties);
    } else if (item.item_type == ItemType::CoverImage) {
        out.append(" properties=\"cover-image\"");
    } else if (is_nav_document_item(item)) {
        out.append(" properties=\"nav\"");
    }
    if (item.media_overlay) append_xml_attribute(out, "media-overlay", *item.media_overlay);
    if (item.fallback) append_xml_attribute(out, "fallback", *item.fallback);
    out.append("/>\n");
}

}  // namespace

// Tries "nav", then "nav-1", "nav-2" and so on. If "nav" and "nav-1" are taken, the result is
// "nav-2".
std::string added_nav_id(const Book& book) {
    std::string id = "nav";
    for (unsigned n = 1; book.item_with_id(id); ++n) id = "nav-" + std::to_string(n);
    return id;
}

bool is_ncx_item(const ItemData& item) noexcept { return item.media_type == "application/x-dtbncx+xml"; }

bool is_nav_document_item(const ItemData& item) noexcept {
    return item.item_type == ItemType::Navigation && item.media_type == "application/xhtml+xml";
}

// An empty version counts as EPUB 3.
bool is_epub2_version(std::string_view version) noexcept { return !version.empty() && version.front() == '2'; }

std::string format_utc_timestamp(int64_t seconds) {
    // Clamping negative counts to 0 keeps the result at or after 1970-01-01T00:00:00Z.
    if (seconds < 0) seconds = 0;
    // Splits the count into whole days and seconds of the day. For example, 90061 gives 1 day and
    // 3661 seconds, which is 01:01:01.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Civil date from a day count: shift the epoch to 0000-03-01 so that the
    // leap day ends each 400-year era's years, then split eras, years of the
    // era, days of the year and the month (March-based, 153-day halves).
    int64_t z = days + 719468;
    // Tracing 0 seconds: z=719468, era=4, doe=135080, yoe=369, doy=306, mp=10, day=1, month=1 and
    // year=369+1600+1=1970.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                          static_cast<long long>(month), static_cast<long long>(day),
                          static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                          static_cast<long long>(rest % 60));
    // n is the length snprintf reports, so the string holds exactly the formatted text.
    return std::string(text, static_cast<size_t>(n));
}

std::string current_utc_timestamp() {
    struct timespec now;
    // A clock that cannot be read raises a fault instead of returning a made-up time.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) raise_fault("the real-time clock cannot be read");
    return format_utc_timestamp(static_cast<int64_t>(now.tv_sec));
}

// has_ncx adds the spine's toc attribute. add_nav adds a manifest item for nav.xhtml, which
// write_epub stores as the entry "EPUB/nav.xhtml".
std::string build_opf_document(const Book& book, bool has_ncx, bool add_nav) {
    bool epub2 = is_epub2_version(book.version);
    const MetadataNames* dc = book.metadata.find("DC");
    const MetadataNames* opf = book.metadata.find("OPF");
    // The uid is settled before writing starts, because the package start tag and the first
    // identifier must carry the same text.
    std::string_view uid = unique_identifier(dc ? dc->find("identifier") : nullptr);

    std::string out;
    out.reserve(512 + 120 * book.items.size());
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"");
    out.append(kOpfNamespace);
    out.append(epub2 ? "\" version=\"2.0\" unique-identifier=\"" : "\" version=\"3.0\" unique-identifier=\"");
    append_xml_attribute_value(out, uid);
    out.append("\">\n  <metadata xmlns:dc=\"");
    out.append(kDcNamespace);
    out.append("\" xmlns:opf=\"");
    out.append(kOpfNamespace);
    out.append("\">\n");

    DcElementContext context;
    context.epub3 = !epub2;
    // taken_ids is filled only in EPUB 3 mode. The refinements that the DC lines collect in
    // context.pending are written after the whole DC section.
    if (!epub2) context.taken_ids = metadata_ids(book.metadata);
    write_dc_section(out, dc, uid, context);
    for (const PendingRefine& r : context.pending) {
        out.append("    <meta refines=\"#");
        append_xml_attribute_value(out, r.element_id);
        out.append("\" property=\"");
        append_xml_attribute_value(out, r.property);
        out.append("\">");
        append_xml_escaped(out, r.value);
        out.append("</meta>\n");
    }
    if (!epub2) {
        // A time is generated only when the OPF store has no non-empty "dcterms:modified" list. A
        // stored one is written by the OPF loop below instead. A generated time is why two builds
        // of one book can differ.
        const MetadataList* modified = opf ? opf->find("dcterms:modified") : nullptr;
        if (!modified || modified->empty()) {
            out.append("    <meta property=\"dcterms:modified\">");
            out.append(current_utc_timestamp());
            out.append("</meta>\n");
        }
    }
    if (opf) {
        for (const auto& [name, list] : *opf) {
            // Empty lists and names that are not valid XML names are skipped.
            if (list.empty() || !is_valid_xml_name(name)) continue;
            for (const MetadataEntry& entry : list) write_opf_entry(out, name, entry);
        }
    }

    out.append("  </metadata>\n  <manifest>\n");
    for (const SharedItem& item : book.items) write_item(out, *item);
    if (add_nav) {
        out.append("    <item id=\"");
        append_xml_attribute_value(out, added_nav_id(book));
        out.append("\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n");
    }
    out.append("  </manifest>\n  <spine");
    // The toc attribute names the first NCX item in list order. When has_ncx is true but no item
    // matches, the spine has no toc attribute.
    if (has_ncx) {
        for (const SharedItem& item : book.items) {
            if (is_ncx_item(*item)) {
                append_xml_attribute(out, "toc", item->id);
                break;
            }
        }
    }
    out.append(">\n");
    for (const SpineEntry& entry : book.spine) {
        out.append("    <itemref idref=\"");
        append_xml_attribute_value(out, entry.idref);
        out.push_back('"');
        // Linear is the default and is left unwritten. Only non-linear entries carry linear="no".
        if (!entry.linear) out.append(" linear=\"no\"");
        if (entry.properties) append_xml_attribute(out, "properties", *entry.properties);
        out.append("/>\n");
    }
    out.append("  </spine>\n</package>\n");
    return out;
}

}  // namespace vellory
