// Finding the archive entry of a manifest item (eager and lazy items, the
// navigation document and the NCX alike).
//
// The href resolved against the package directory is the entry's name, and
// that exact name always wins. Only when the archive has no entry of that
// name are two readings of the href as a URL tried, in this order:
//   1. the same name with its %XX escapes decoded piece by piece
//      (decode_percent_pieces: a piece whose decoding is not valid UTF-8,
//      holds "/" or NUL, or is "." or "..", stays as written), so
//      "text/chapter%201.xhtml" finds "text/chapter 1.xhtml";
//   2. for an href that begins with "/", the href resolved from the archive's
//      root instead of the package directory, exactly and then decoded, since
//      a path-absolute URL in a publication starts at the container's root.
// The item's href itself is never changed: only the entry it names is found.
#pragma once

#include <string>
#include <string_view>

#include "zip/archive.hpp"

namespace vellory {

struct ItemEntry {
    std::string path;                  // the name of the entry found; the exact name when none was
    const zip::Entry* entry = nullptr; // null when the archive has no entry for the href
};

ItemEntry find_item_entry(const zip::Archive& archive, std::string_view package_dir, std::string_view href);

}  // namespace vellory
