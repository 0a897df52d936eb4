// Decoding of entry names and other header texts.
//
// A name whose general-purpose bit 11 is set is UTF-8; byte sequences that are
// not well-formed become U+FFFD. Any other name is code page 437, the original
// IBM PC character set, whose lower half is ASCII. Names that are already
// their own UTF-8 form (valid UTF-8 with bit 11, pure ASCII without) need no
// decoding and are kept as views of the raw bytes.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.hpp"

namespace vellory::zip {

// True when the raw bytes are already the decoded name.
bool name_is_verbatim(std::span<const uint8_t> raw, bool utf8_flag) noexcept;

// Appends the decoded name to `out`.
void append_decoded_name(ByteBuffer& out, std::span<const uint8_t> raw, bool utf8_flag);

}  // namespace vellory::zip
