// parse_metadata: one pass over the metadata element's children; each kept
// element copies its value text and attributes once into the store.
#include "reader/metadata_reader.hpp"

#include "reader/namespaces.hpp"

namespace vellory {
namespace {

AttributeMap attribute_map(xml::Node element) {
    AttributeMap map;
    auto attributes = element.attributes();
    // The reserve sizes the map for one key per attribute, even though repeated keys collapse into
    // one.
    map.reserve(attributes.size());
    for (const xml::Attribute& a : attributes) {
        // A repeated key (same local name in two foreign namespaces): the later value remains.
        map.set(metadata_attribute_key(a.namespace_name, a.local_name), std::string(a.value));
    }
    return map;
}

}  // namespace

std::string metadata_attribute_key(std::string_view namespace_name, std::string_view local_name) {
    std::string key;
    std::string_view prefix;
    // An attribute with no namespace keeps its bare local name, so "id" keys as "id". Every
    // namespace other than xml and opf shares the "ns:" prefix, which is how two different foreign
    // attributes can end up on one key.
    if (namespace_name.empty()) {
        prefix = {};
    } else if (namespace_name == ns::kXml) {
        prefix = "xml:";
    } else if (namespace_name == ns::kOpf) {
        prefix = "opf:";
    } else {
        prefix = "ns:";
    }
    key.reserve(prefix.size() + local_name.size());
    key.append(prefix);
    key.append(local_name);
    return key;
}

MetadataStore parse_metadata(xml::Node metadata) {
    MetadataStore store;
    for (xml::Node child : metadata.children()) {
        if (!child.is_element()) continue;
        // The Dublin Core test comes first, so a Dublin Core element with local name "meta" goes
        // under "DC" and never reaches the OPF branches.
        if (child.namespace_name() == ns::kDublinCore) {
            append_metadata_entry(store, "DC", child.local_name(), std::string(child.first_text()),
                                  attribute_map(child));
            continue;
        }
        if (child.local_name() != "meta") continue;
        if (auto property = child.attribute("property")) {
            std::string_view value = child.first_text();
            // Only an empty first text run falls back to "content". When both are missing or
            // empty, the entry still goes in with an empty value.
            if (value.empty()) value = child.attribute("content").value_or(std::string_view{});
            append_metadata_entry(store, "OPF", *property, std::string(value), attribute_map(child));
            continue;
        }
        // This branch is reached only without "property", so "property" wins over "name". A meta
        // that has only one of "name" and "content" is dropped.
        auto name = child.attribute("name");
        auto content = child.attribute("content");
        if (name && content) append_metadata_entry(store, "OPF", *name, std::string(*content), attribute_map(child));
    }
    return store;
}

}  // namespace vellory
