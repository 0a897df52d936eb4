// DEFLATE decoding (see inflate.hpp): libdeflate's whole-buffer decompressor
// for the common case, zlib's streaming inflate when the output size is not
// known in advance. One decompressor per thread is kept for reuse.
#include "zip/inflate.hpp"

#include <climits>
#include <memory>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

namespace vellory::zip {
namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// Allocates the decompressor on a thread's first call and reuses it for every later call on that
// thread; the unique_ptr frees it at thread exit, and a failed allocation throws std::bad_alloc.
libdeflate_decompressor* thread_decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d;
    if (!d) {
        d.reset(libdeflate_alloc_decompressor());
        if (!d) throw std::bad_alloc();
    }
    return d.get();
}

// One byte past the cap, so producing this many bytes proves the cap was exceeded; UINT64_MAX is
// kept as is because adding one would wrap to 0.
uint64_t limit_for(uint64_t cap) noexcept { return cap == UINT64_MAX ? cap : cap + 1; }

// Starting room for streamed output, so a small or zero expected size does not trigger many early
// doublings.
constexpr uint64_t kMinGrowth = 64 * 1024;

}  // namespace

uint64_t inflate_bound(uint64_t compressed) noexcept {
    // The densest code spends two bits on a 258-byte match: 1,032 bytes per input byte.
    constexpr uint64_t kRatio = 1032;
    // Keeps compressed * 1032 + 1024 from overflowing; for example 100 compressed bytes give a
    // bound of 104,224.
    if (compressed > (UINT64_MAX - 1024) / kRatio) return UINT64_MAX;
    return compressed * kRatio + 1024;
}

InflateResult inflate_whole(std::span<const uint8_t> in, ByteBuffer& out, uint64_t expected, uint64_t cap) {
    const size_t base = out.size();
    if (expected > cap) expected = cap;
    out.reserve(base + static_cast<size_t>(expected));
    uint8_t none = 0;
    // When expected is 0, a local byte stands in as the destination, so libdeflate always gets a
    // real pointer.
    void* dst = expected ? static_cast<void*>(out.data() + base) : &none;
    const void* src = in.empty() ? static_cast<const void*>(&none) : in.data();
    size_t in_used = 0, out_used = 0;
    auto r = libdeflate_deflate_decompress_ex(thread_decompressor(), src, in.size(), dst, static_cast<size_t>(expected),
                                              &in_used, &out_used);
    if (r == LIBDEFLATE_SUCCESS) {
        out.resize_uninitialized(base + out_used);
        return {InflateStatus::Ok, out_used};
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return {InflateStatus::Corrupt, 0};
    // The output already had all the room the cap allows and still ran short, so the entry is
    // larger than the cap.
    if (expected >= cap) return {InflateStatus::CapExceeded, limit_for(cap)};
    // More than declared: decode again, growing as the data demands.
    bool given = false;
    // A one-shot chunk source: the whole input on the first call, then an empty span to mark the
    // end.
    ChunkSource whole = [&]() -> std::expected<std::span<const uint8_t>, int> {
        if (given) return std::span<const uint8_t>{};
        given = true;
        return in;
    };
    // Decoding restarts from the beginning at base, because the failed one-shot attempt never
    // resized out; the source cannot fail, so the dereference holds.
    return *inflate_stream(whole, out, expected * 2, cap);
}

std::expected<InflateResult, int> inflate_stream(const ChunkSource& next_chunk, ByteBuffer& out, uint64_t expected,
                                                 uint64_t cap) {
    const size_t base = out.size();
    const uint64_t limit = limit_for(cap);
    z_stream zs{};
    // Negative window bits select raw deflate, with no zlib header or trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    // Runs inflateEnd on every return and on a thrown exception.
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    // Drops any partial output, leaving out at its size on entry.
    auto fail = [&](InflateStatus s, uint64_t produced) {
        out.resize_uninitialized(base);
        return InflateResult{s, produced};
    };

    uint64_t room = expected < kMinGrowth ? kMinGrowth : expected;
    if (room > limit) room = limit;
    out.reserve(base + static_cast<size_t>(room));
    uint64_t produced = 0;
    std::span<const uint8_t> chunk;
    bool input_done = false;
    for (;;) {
        // Refills zlib's input only once it is used up; avail_in is a uInt, so larger chunks are
        // fed in UINT_MAX pieces.
        if (zs.avail_in == 0 && !input_done) {
            if (chunk.empty()) {
                auto next = next_chunk();
                if (!next) {
                    out.resize_uninitialized(base);
                    return std::unexpected(next.error());
                }
                chunk = *next;
                if (chunk.empty()) input_done = true;
            }
            size_t feed = chunk.size() < UINT_MAX ? chunk.size() : UINT_MAX;
            zs.next_in = const_cast<Bytef*>(chunk.data());
            zs.avail_in = static_cast<uInt>(feed);
            chunk = chunk.subspan(feed);
        }
        if (produced == limit) return fail(InflateStatus::CapExceeded, limit);
        if (produced == room) {
            // Doubles the room and clamps it to the limit, also on overflow; expected 10,000 gives
            // 65,536, then 131,072, and so on.
            room = room * 2 > limit || room * 2 < room ? limit : room * 2;
            out.reserve(base + static_cast<size_t>(room));
        }
        uint64_t space = room - produced;
        zs.next_out = out.data() + base + produced;
        zs.avail_out = static_cast<uInt>(space < UINT_MAX ? space : UINT_MAX);
        const uInt before = zs.avail_out;
        int ret = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        out.resize_uninitialized(base + static_cast<size_t>(produced));
        if (ret == Z_STREAM_END) {
            // Reaching cap + 1 bytes by the stream's end still exceeds the cap.
            if (produced > cap) return fail(InflateStatus::CapExceeded, limit);
            return InflateResult{InflateStatus::Ok, produced};
        }
        if (ret == Z_MEM_ERROR) throw std::bad_alloc();
        if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_STREAM_ERROR) return fail(InflateStatus::Corrupt, 0);
        // Z_OK or Z_BUF_ERROR: go on unless the input ran out before the stream ended.
        if (zs.avail_in == 0 && chunk.empty() && input_done && zs.avail_out > 0) return fail(InflateStatus::Corrupt, 0);
    }
}

}  // namespace vellory::zip
