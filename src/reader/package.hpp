// Package document sections: metadata, manifest and spine.
//
// Sections are direct children of the root element, found by local name
// alone (any namespace or prefix; deeper levels are not searched). Manifest
// items are the direct "item" children of the manifest with both "id" and
// "href" (attributes without namespace); spine entries are the direct
// "itemref" children of the spine with an "idref". Everything else is passed
// over silently; nothing here fails.
//
// The manifest keeps its entries in document order. Of several items with
// one id only the last remains, at the position of that last occurrence, so
// the same document always gives the same manifest in the same order.
//
// Entries are views into the parsed package document (its text and tree);
// they are valid as long as that document is, which the reading pipeline
// keeps until the book has been assembled.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/book.hpp"
#include "xml/document.hpp"

namespace vellory {

struct ManifestEntry {
    std::string_view id;
    std::string_view href;        // as written: not resolved, not decoded
    std::string_view media_type;  // empty when the attribute is missing
    std::optional<std::string_view> properties;
    std::optional<std::string_view> media_overlay;
    std::optional<std::string_view> fallback;
};

class Manifest {
public:
    // Entries in document order, one per distinct id.
    const std::vector<ManifestEntry>& entries() const noexcept { return entries_; }
    // The entry with exactly this id, or null.
    const ManifestEntry* find(std::string_view id) const noexcept;

private:
    friend Manifest parse_manifest(xml::Node manifest);
    std::vector<ManifestEntry> entries_;
    std::unordered_map<std::string_view, size_t> by_id_;
};

struct SpineResult {
    std::vector<SpineEntry> entries;    // document order, duplicates kept
    std::optional<std::string> toc_id;  // the spine's "toc" attribute
};

// The first child element of `root` with this local name, or a null node.
xml::Node find_package_section(xml::Node root, std::string_view local_name);

Manifest parse_manifest(xml::Node manifest);

SpineResult parse_spine(xml::Node spine);

}  // namespace vellory
