// Extra fields of a central-directory entry.
//
// The extra block is a run of fields, each a 2-byte identifier, a 2-byte
// length and that many bytes. The fields understood here:
//   0x0001 ZIP64 extended information: 64-bit values for those of the
//          uncompressed size, compressed size and local-header offset whose
//          32-bit fields hold 0xFFFFFFFF, and the start disk when its field
//          holds 0xFFFF, in that order;
//   0x9901 AES encryption marker (vendor version, "AE", strength, method);
//   0x5455 extended timestamp (flags, then the times the flags name; the
//          central form may stop after the modification time);
//   0x000A NTFS times (4 reserved bytes, then tagged attributes);
//   0x7075 Info-ZIP Unicode path (version 1, CRC-32 of the raw name, UTF-8);
//   0x6375 Info-ZIP Unicode comment (the same, for the entry comment).
// Unknown fields are skipped. A malformed field of a known kind, or a field
// that runs past the block, makes the archive unusable (an archive error).
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "zip/error.hpp"

namespace vellory::zip {

struct ExtraFieldValues {
    // In: the 32-bit header values; out: replaced by ZIP64 values where given.
    uint64_t uncompressed_size = 0;
    uint64_t compressed_size = 0;
    uint64_t local_header_offset = 0;
    uint32_t start_disk = 0;
    // Out.
    bool aes_marker = false;
    bool has_unicode_name = false;
    std::span<const uint8_t> unicode_name;  // valid UTF-8, a view into the extra block
};

struct EntryTexts {
    std::span<const uint8_t> raw_name;
    std::span<const uint8_t> raw_comment;
};

std::expected<void, Error> parse_extra_fields(std::span<const uint8_t> extra, const EntryTexts& texts,
                                              ExtraFieldValues& values);

}  // namespace vellory::zip
