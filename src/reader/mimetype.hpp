// The `mimetype` check: a warning, never an error.
//
// The entry named exactly "mimetype" is read whole (CRC-32 checked) as UTF-8;
// when it cannot be read or is not valid UTF-8 nothing is reported. The text
// with White_Space trimmed from both ends must be exactly
// "application/epub+zip"; otherwise one warning line quotes it. Whether the
// entry comes first or is stored uncompressed is not examined.
#pragma once

#include "zip/archive.hpp"

namespace vellory {

void check_mimetype(const zip::Archive& archive);

}  // namespace vellory
