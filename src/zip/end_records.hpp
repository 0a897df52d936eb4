// The end records of a ZIP archive: where its central directory lies.
//
// Layout at the end of an archive:
//   [central directory][ZIP64 end record][ZIP64 locator][end record][comment]
// The end record (22 bytes + comment) holds 16/32-bit counts, the central
// directory's size and offset; any of them at its all-ones value calls for the
// ZIP64 locator (20 bytes, right before the end record), which gives the
// position of the ZIP64 end record (56 bytes or more) with 64-bit values.
//
// The central directory is taken to end where the end records begin. When it
// begins later than its recorded offset, bytes were prepended to the archive
// (a stub or other data); that difference is the shift added to every
// recorded offset.
#pragma once

#include <cstdint>
#include <expected>

#include "zip/error.hpp"
#include "zip/source.hpp"

namespace vellory::zip {

struct DirectoryLocation {
    uint64_t start = 0;  // position of the first central-directory header
    uint64_t size = 0;   // bytes of central directory
    uint64_t count = 0;  // declared number of entries (a hint for reservation)
    uint64_t shift = 0;  // bytes prepended to the archive
};

// Reads the end records for the candidate end record at `pos`, whose first
// 22 bytes are `record`; the candidate's comment fits inside the data.
std::expected<DirectoryLocation, Error> read_end_records(const Source& source, uint64_t pos, const uint8_t* record);

}  // namespace vellory::zip
