/*
 * Reads and writes the three-level metadata store. Writers create any missing namespace or name
 * through get_or_insert. Readers use find and give null or none when a level is absent.
 */
#include "model/metadata.hpp"

namespace vellory {

void append_metadata_entry(MetadataStore& store, std::string_view ns, std::string_view name, std::string value,
                           AttributeMap attributes) {
    store.get_or_insert(ns).get_or_insert(name).push_back({std::move(value), std::move(attributes)});
}

void set_dc_metadata(MetadataStore& store, std::string_view name, std::string value, AttributeMap attributes) {
    MetadataList& list = store.get_or_insert("DC").get_or_insert(name);
    // Clearing first drops every earlier entry and its attributes, so repeated calls leave exactly
    // one.
    list.clear();
    list.push_back({std::move(value), std::move(attributes)});
}

const MetadataList* find_metadata(const MetadataStore& store, std::string_view ns, std::string_view name) noexcept {
    const MetadataNames* names = store.find(ns);
    return names ? names->find(name) : nullptr;
}

std::optional<std::string_view> first_dc_value(const MetadataStore& store, std::string_view name) noexcept {
    const MetadataList* list = find_metadata(store, "DC", name);
    if (!list || list->empty()) return std::nullopt;
    // The view points into the stored entry and stays valid only while that list is left
    // unchanged.
    return std::string_view(list->front().value);
}

}  // namespace vellory
