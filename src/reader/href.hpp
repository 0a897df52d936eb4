// Href resolution: from a base directory and a manifest href to the full
// path of an archive entry.
//
// Both texts are split at "/". The base's non-empty pieces are taken as they
// are (the base is not normalised); then each piece of the href is applied in
// turn: empty pieces and "." are skipped, ".." drops the last kept piece (or
// nothing when none is left, so a path never climbs above the archive's
// root), and any other piece is appended. The kept pieces are joined with
// "/", with none at either end. Nothing is decoded: percent escapes, a
// fragment or a query, a backslash and a scheme are ordinary characters.
#pragma once

#include <string>
#include <string_view>

namespace vellory {

// The archive path for `href` under `base`; never fails, for any input.
std::string resolve_href(std::string_view base, std::string_view href);

}  // namespace vellory
