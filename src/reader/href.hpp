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
//
// An href is a URL, so the entry it names is the path with its %XX escapes
// decoded. `decode_percent_pieces` gives that name for a resolved path, piece
// by piece: a piece whose decoding is not valid UTF-8, holds "/" or NUL, or
// is "." or "..", stays as written, so decoding never changes how a path
// splits and never lets it climb. The reader tries it only when the exact
// name is absent; the writer names entries with it.
#pragma once

#include <string>
#include <string_view>

namespace vellory {

// The archive path for `href` under `base`; never fails, for any input.
std::string resolve_href(std::string_view base, std::string_view href);

// `path` with the %XX escapes of each "/"-separated piece decoded, under the
// rules above; a "%" not followed by two hexadecimal digits stays as it is.
std::string decode_percent_pieces(std::string_view path);

}  // namespace vellory
