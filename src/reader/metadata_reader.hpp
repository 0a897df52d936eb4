// Package metadata: the package document's metadata section as a
// MetadataStore.
//
// Only the direct children of the metadata element are read. An element in
// the Dublin Core namespace goes under "DC" at its local name (any name, in
// any case). Otherwise an element with local name "meta" (any namespace)
// goes under "OPF": with a "property" attribute at that property, its value
// being its first text run, or else its "content", or else empty; without
// one, but with both "name" and "content", at the name with the content as
// value. Everything else is passed over. Each entry keeps all of its
// element's attributes, keyed by `metadata_attribute_key`.
//
// The value text of an element is its first run of character data directly
// inside it (comments, processing instructions and child elements before it
// are skipped), untrimmed; empty when there is none.
#pragma once

#include <string>
#include <string_view>

#include "model/metadata.hpp"
#include "xml/document.hpp"

namespace vellory {

// The key of one attribute: the local name without namespace, "xml:" or
// "opf:" + local name in those namespaces, "ns:" + local name in any other.
// The written prefix does not matter.
std::string metadata_attribute_key(std::string_view namespace_name, std::string_view local_name);

// The store for one metadata element; never fails.
MetadataStore parse_metadata(xml::Node metadata);

}  // namespace vellory
