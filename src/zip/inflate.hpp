// Raw DEFLATE (RFC 1951) decoding of one entry into a growable buffer.
//
// The fast path decodes the whole compressed run in one call straight into
// space reserved at the expected size. When the data yields more than that,
// the entry is decoded again as a stream into a buffer that grows, and the
// stream stops as soon as it has produced one byte more than the cap, so the
// memory spent on an entry never exceeds cap + 1 bytes whatever the data says.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "base/byte_buffer.hpp"

namespace vellory::zip {

enum class InflateStatus { Ok, Corrupt, CapExceeded };

struct InflateResult {
    InflateStatus status = InflateStatus::Ok;
    uint64_t produced = 0;  // bytes appended to `out` (cap + 1 when the cap was hit)
};

// Largest output `compressed` bytes of DEFLATE can decode to.
uint64_t inflate_bound(uint64_t compressed) noexcept;

// Decodes all of `in` (one whole deflate stream) appending to `out`; the first
// attempt reserves `expected` bytes (already bounded by the caller).
InflateResult inflate_whole(std::span<const uint8_t> in, ByteBuffer& out, uint64_t expected, uint64_t cap);

// Streaming decode fed by `next_chunk`, which returns the next run of input
// (empty at the end) or an errno. The first reservation is `expected`.
using ChunkSource = std::function<std::expected<std::span<const uint8_t>, int>()>;
std::expected<InflateResult, int> inflate_stream(const ChunkSource& next_chunk, ByteBuffer& out, uint64_t expected,
                                                 uint64_t cap);

}  // namespace vellory::zip
