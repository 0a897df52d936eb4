// Manifest and spine: one pass each over the section's children. The
// manifest first collects every usable item, then keeps only the last
// occurrence of each id, in order: linear in the number of items.
#include "reader/package.hpp"

namespace vellory {

const ManifestEntry* Manifest::find(std::string_view id) const noexcept {
    auto it = by_id_.find(id);
    // by_id_ holds indexes into entries_, so the result points into entries_; an unknown id gives
    // null.
    return it == by_id_.end() ? nullptr : &entries_[it->second];
}

xml::Node find_package_section(xml::Node root, std::string_view local_name) {
    // Only direct children are searched, matched by local name in any namespace; the first match
    // wins and a null node means none.
    for (xml::Node child : root.children()) {
        if (child.is_element() && child.local_name() == local_name) return child;
    }
    return {};
}

Manifest parse_manifest(xml::Node manifest) {
    Manifest result;
    std::vector<ManifestEntry> all;
    for (xml::Node child : manifest.children()) {
        if (!child.is_element() || child.local_name() != "item") continue;
        auto id = child.attribute("id");
        auto href = child.attribute("href");
        // Items without id or href are left out before deduplication, so they never shadow a
        // usable item with the same id.
        if (!id || !href) continue;
        all.push_back({*id, *href, child.attribute("media-type").value_or(std::string_view{}),
                       child.attribute("properties"), child.attribute("media-overlay"), child.attribute("fallback")});
    }
    // Position of the last occurrence of each id.
    auto& last = result.by_id_;
    last.reserve(all.size());
    // insert_or_assign overwrites, so each id ends at its last position: ids a, b, a give a→2 and
    // b→1.
    for (size_t i = 0; i < all.size(); ++i) last.insert_or_assign(all[i].id, i);
    // Equal sizes mean no id repeats, so every stored index already matches its position and all
    // can be moved over whole.
    if (last.size() == all.size()) {
        result.entries_ = std::move(all);
        return result;
    }
    result.entries_.reserve(last.size());
    for (size_t i = 0; i < all.size(); ++i) {
        auto it = last.find(all[i].id);
        // Earlier duplicates are skipped, and each kept item's map value is rewritten to its
        // compacted index. For a, b, a: i=0 skips (a→2); i=1 keeps b→0; i=2 keeps a→1. The result
        // is [b, a], ordered by last occurrence.
        if (it->second != i) continue;
        it->second = result.entries_.size();
        result.entries_.push_back(all[i]);
    }
    return result;
}

SpineResult parse_spine(xml::Node spine) {
    SpineResult result;
    if (auto toc = spine.attribute("toc")) result.toc_id.emplace(*toc);
    for (xml::Node child : spine.children()) {
        if (!child.is_element() || child.local_name() != "itemref") continue;
        auto idref = child.attribute("idref");
        if (!idref) continue;
        SpineEntry entry;
        entry.idref.assign(*idref);
        if (auto properties = child.attribute("properties")) entry.properties.emplace(*properties);
        auto linear = child.attribute("linear");
        // Only the exact text "no" makes an itemref non-linear; a missing attribute or values like
        // "No" or " no" count as linear.
        entry.linear = !(linear && *linear == "no");
        result.entries.push_back(std::move(entry));
    }
    return result;
}

}  // namespace vellory
