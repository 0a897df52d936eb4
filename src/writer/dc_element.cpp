// write_dc_element: the element id first (it may be needed by refinements
// collected while the attributes are walked), then the line in one pass.
#include "writer/dc_element.hpp"

#include <algorithm>

#include "writer/xml_text.hpp"

namespace vellory {
namespace {

// Only keys that start with the four bytes "opf:" belong here, since the refinement property at
// 382 strips exactly four bytes.
bool is_refinable_key(std::string_view key) noexcept {
    return key == "opf:display-seq" || key == "opf:event" || key == "opf:file-as" || key == "opf:group-position" ||
           key == "opf:role" || key == "opf:scheme";
}

bool has_refinable_key(const AttributeMap& attributes) noexcept {
    for (const auto& [key, value] : attributes)
        if (is_refinable_key(key)) return true;
    return false;
}

// The counter lives in the context and is never reset, so ids stay distinct across calls for one
// document even though they are not added to taken_ids. For example, counter 2 with "dc-id-3"
// taken yields "dc-id-4" and leaves counter at 4.
std::string generated_id(DcElementContext& context) {
    for (;;) {
        ++context.counter;
        std::string id = "dc-id-" + std::to_string(context.counter);
        if (!context.taken_ids.contains(id)) return id;
    }
}

}  // namespace

// The set holds views into the store, so the store must outlive it and stay unchanged; repeated
// ids collapse into one.
std::unordered_set<std::string_view> metadata_ids(const MetadataStore& store) {
    std::unordered_set<std::string_view> ids;
    for (std::string_view ns : {std::string_view("DC"), std::string_view("OPF")}) {
        const MetadataNames* names = store.find(ns);
        if (!names) continue;
        for (const auto& [name, list] : *names)
            for (const MetadataEntry& entry : list)
                if (const std::string* id = entry.attributes.find("id")) ids.insert(*id);
    }
    return ids;
}

// The pointers refer into `attributes` and are valid only while the map is unchanged.
std::vector<const AttributeMap::value_type*> sorted_attributes(const AttributeMap& attributes) {
    std::vector<const AttributeMap::value_type*> sorted;
    sorted.reserve(attributes.size());
    for (const auto& kv : attributes) sorted.push_back(&kv);
    // std::string compares its bytes as unsigned values.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return sorted;
}

void write_dc_element(std::string& out, std::string_view name, const MetadataEntry& entry,
                      std::optional<std::string_view> passed_id, DcElementContext& context) {
    std::optional<std::string> id;
    if (passed_id) {
        id.emplace(*passed_id);
    } else if (const std::string* own = entry.attributes.find("id")) {
        id.emplace(*own);
    } else if (context.epub3 && has_refinable_key(entry.attributes)) {
        // An id is generated only when a refinement will need one. So in EPUB 3 mode, any
        // refinable key guarantees `id` is set before 382 dereferences it.
        id.emplace(generated_id(context));
    }

    out.append("    <dc:");
    out.append(name);
    for (const auto* kv : sorted_attributes(entry.attributes)) {
        const std::string& key = kv->first;
        // The entry's own "id" is skipped because the element id, which may be the passed one
        // instead, is written once after the loop.
        if (key == "id" || !is_writable_attribute_key(key)) continue;
        if (!context.epub3) {
            append_xml_attribute(out, key, kv->second);
        } else if (key == "dir" || key == "xml:lang") {
            append_xml_attribute(out, key, kv->second);
        } else if (is_refinable_key(key)) {
            context.pending.push_back({*id, key.substr(4), kv->second});
        }
    }
    // The id goes after the sorted attributes, whatever byte order "id" would have.
    if (id) {
        out.append(" id=\"");
        append_xml_attribute_value(out, *id);
        out.push_back('"');
    }
    out.push_back('>');
    append_xml_escaped(out, entry.value);
    out.append("</dc:");
    out.append(name);
    out.append(">\n");
}

}  // namespace vellory
