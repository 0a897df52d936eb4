// Lookup with refusals, the local-header check, and reading an entry's data.
//
// Local header (30 bytes, then its own name and extra block, then the data):
// only its signature and the two lengths that place the data are used; the
// sizes, CRC-32 and method come from the central directory. The data is taken
// as at most the compressed size of bytes, cut at the end of the archive;
// stored data is copied, deflated data decoded, and the CRC-32 of everything
// produced must equal the directory's value. A file archive reads the
// compressed bytes with one pread into a per-thread scratch buffer (stored
// data straight into the output); a very large compressed run is streamed
// through a bounded window instead, so memory stays proportional to what the
// entry may produce.
#include <libdeflate.h>

#include <algorithm>
#include <string_view>

#include "zip/archive.hpp"
#include "zip/bytes.hpp"
#include "zip/inflate.hpp"

namespace vellory::zip {
namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint64_t kWholeReadLimit = 64ull << 20;  // larger compressed runs from a file are streamed
constexpr size_t kStreamWindow = 1u << 20;
constexpr size_t kScratchKeep = 8u << 20;           // per-thread scratch kept between reads

std::unexpected<Error> archive_error(std::string text) { return std::unexpected(Error{Error::Kind::Archive, std::move(text)}); }

bool crc_matches(const ByteBuffer& out, size_t base, uint64_t n, uint32_t expected) {
    const void* p = n ? static_cast<const void*>(out.data() + base) : nullptr;
    return static_cast<uint32_t>(libdeflate_crc32(0, p, static_cast<size_t>(n))) == expected;
}

}  // namespace

std::expected<LocatedEntry, Error> Archive::locate(std::string_view name) const {
    const Entry* e = find(name);
    if (!e) return archive_error("specified file not found in archive");
    return locate(*e);
}

std::expected<LocatedEntry, Error> Archive::locate(const Entry& e) const {
    if (e.encrypted()) return std::unexpected(Error::unsupported("Password required to decrypt file"));
    if (e.aes_marker) return archive_error("provided password is incorrect");
    if (e.method != kStored && e.method != kDeflated)
        return std::unexpected(Error::unsupported("Compression method not supported"));

    const uint64_t data_size = source_.size();
    const uint64_t at = e.local_header_offset;
    if (at > data_size || data_size - at < kLocalHeaderSize)
        return std::unexpected(Error::invalid("Unexpected end of local file header"));
    uint8_t h[kLocalHeaderSize];
    auto got = source_.read_at(at, h, sizeof h);
    if (!got) return std::unexpected(Error::archive_io(os_error_text(got.error())));
    if (*got < sizeof h) return std::unexpected(Error::invalid("Unexpected end of local file header"));
    if (le32(h) != kLocalHeaderSig) return std::unexpected(Error::invalid("Invalid local file header"));

    LocatedEntry loc;
    loc.entry = &e;
    loc.data_offset = at + kLocalHeaderSize + le16(h + 26) + le16(h + 28);
    if (loc.data_offset > e.region_end || e.region_end - loc.data_offset < e.compressed_size)
        return std::unexpected(Error::invalid("Overlapped entries"));
    loc.data_length = loc.data_offset >= data_size ? 0 : std::min(e.compressed_size, data_size - loc.data_offset);
    return loc;
}

std::expected<ReadReport, Error> Archive::read(const LocatedEntry& loc, ByteBuffer& out, uint64_t cap) const {
    const Entry& e = *loc.entry;
    const size_t base = out.size();
    const uint64_t data_size = source_.size();
    const uint64_t offset = loc.data_offset;
    const uint64_t length =
        offset >= data_size ? 0 : std::min(loc.data_length, data_size - offset);
    const uint64_t over = cap == UINT64_MAX ? cap : cap + 1;

    uint64_t produced = 0;
    if (e.method == kStored) {
        if (length > cap) return ReadReport{over, true};
        out.reserve(base + static_cast<size_t>(length));
        auto got = source_.read_at(offset, out.data() + base, static_cast<size_t>(length));
        if (!got) return std::unexpected(Error::io(os_error_text(got.error())));
        produced = *got;
        out.resize_uninitialized(base + static_cast<size_t>(produced));
    } else {
        // Reserve the declared size, but never more than the compressed bytes
        // could expand to or the cap allows.
        uint64_t expected = std::min({e.uncompressed_size, inflate_bound(length), cap});
        InflateResult r;
        if (length == 0) {
            // Some writers give empty entries (directories) the deflate method
            // and no data at all: that is empty content, checked by its CRC-32.
            r = {InflateStatus::Ok, 0};
        } else if (source_.in_memory()) {
            r = inflate_whole({source_.base() + offset, static_cast<size_t>(length)}, out, expected, cap);
        } else if (length <= kWholeReadLimit) {
            thread_local ByteBuffer scratch;
            auto in = source_.view(offset, static_cast<size_t>(length), scratch);
            if (!in) return std::unexpected(Error::io(os_error_text(in.error())));
            r = inflate_whole(*in, out, expected, cap);
            if (scratch.capacity() > kScratchKeep) {
                scratch.clear();
                scratch.shrink_to_fit();
            }
        } else {
            ByteBuffer window;
            uint64_t next = offset, end = offset + length;
            ChunkSource chunks = [&]() -> std::expected<std::span<const uint8_t>, int> {
                if (next >= end) return std::span<const uint8_t>{};
                size_t n = static_cast<size_t>(std::min<uint64_t>(kStreamWindow, end - next));
                auto v = source_.view(next, n, window);
                if (v) next = v->empty() ? end : next + v->size();
                return v;
            };
            auto streamed = inflate_stream(chunks, out, expected, cap);
            if (!streamed) return std::unexpected(Error::io(os_error_text(streamed.error())));
            r = *streamed;
        }
        if (r.status == InflateStatus::CapExceeded) return ReadReport{over, true};
        if (r.status == InflateStatus::Corrupt) return std::unexpected(Error::io("corrupt deflate stream"));
        produced = r.produced;
    }
    if (!crc_matches(out, base, produced, e.crc32)) {
        out.resize_uninitialized(base);
        return std::unexpected(Error::io("Invalid checksum"));
    }
    return ReadReport{produced, false};
}

}  // namespace vellory::zip
