// The metadata store: namespace key -> element name -> ordered entries.
//
// "DC" holds Dublin Core elements by local name ("title", "creator", ...),
// "OPF" the package document's meta entries and the cover entry; callers may
// use any other key. Keys compare exactly. Names and attributes iterate in
// insertion order (document order for a read book), lists in insertion order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.hpp"

namespace vellory {

using AttributeMap = OrderedMap<std::string>;

struct MetadataEntry {
    std::string value;
    AttributeMap attributes;
};

using MetadataList = std::vector<MetadataEntry>;
using MetadataNames = OrderedMap<MetadataList>;
using MetadataStore = OrderedMap<MetadataNames>;

// Appends an entry at namespace/name, creating both on first use.
void append_metadata_entry(MetadataStore& store, std::string_view ns, std::string_view name, std::string value,
                           AttributeMap attributes);

// Makes "DC"/name hold exactly one entry.
void set_dc_metadata(MetadataStore& store, std::string_view name, std::string value, AttributeMap attributes);

// The list at namespace/name, or null when either is missing.
const MetadataList* find_metadata(const MetadataStore& store, std::string_view ns, std::string_view name) noexcept;

// The value of the first "DC"/name entry (an empty text is a value), or none
// when the key, the name or the list is missing or empty.
std::optional<std::string_view> first_dc_value(const MetadataStore& store, std::string_view name) noexcept;

}  // namespace vellory
