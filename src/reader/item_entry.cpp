// find_item_entry: the exact name costs one resolution and one index lookup,
// as before any fallback existed; the fallbacks only run for names the index
// lacks, and each costs one more lookup.
#include "reader/item_entry.hpp"

#include <utility>

#include "reader/href.hpp"

namespace vellory {
namespace {

// `name`, then its decoding when that differs; the first the archive holds.
const zip::Entry* find_exact_or_decoded(const zip::Archive& archive, std::string& name) {
    if (const zip::Entry* entry = archive.find(name)) return entry;
    if (name.find('%') == std::string::npos) return nullptr;
    std::string decoded = decode_percent_pieces(name);
    if (decoded == name) return nullptr;
    const zip::Entry* entry = archive.find(decoded);
    if (entry) name = std::move(decoded);
    return entry;
}

}  // namespace

ItemEntry find_item_entry(const zip::Archive& archive, std::string_view package_dir, std::string_view href) {
    ItemEntry found{resolve_href(package_dir, href), nullptr};
    found.entry = find_exact_or_decoded(archive, found.path);
    if (found.entry || !href.starts_with('/')) return found;
    std::string from_root = resolve_href({}, href);
    if (from_root == found.path) return found;
    if (const zip::Entry* entry = find_exact_or_decoded(archive, from_root)) {
        found.path = std::move(from_root);
        found.entry = entry;
    }
    return found;
}

}  // namespace vellory
