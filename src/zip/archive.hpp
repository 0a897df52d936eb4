// Archive: a ZIP archive opened for reading, over a byte range in memory or
// over an open file.
//
// Opening finds the end-of-central-directory record (searching backwards from
// the end), follows the ZIP64 locator and end record when the end record calls
// for them, and indexes the whole central directory before any entry is read.
// After that the archive is immutable: every call is const, keeps no read
// position (files are read with pread) and may run on any thread at once.
//
// Lifetimes: `open_memory` reads the bytes in place, so the caller keeps them
// alive for as long as the Archive. `open_file` does not own the descriptor:
// the caller keeps it open for as long as the Archive and closes it after.
// Entry names are views into storage the Archive owns (or into the caller's
// bytes for a memory archive); they stay valid for the Archive's life,
// moves included.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_buffer.hpp"
#include "zip/error.hpp"
#include "zip/source.hpp"

namespace vellory::zip {

// One central-directory record, decoded.
struct Entry {
    std::string_view name;          // UTF-8 (flag bit 11), CP437, or the Unicode path field
    uint64_t uncompressed_size = 0; // declared; the ZIP64 field's value when it supplies one
    uint64_t compressed_size = 0;
    uint64_t local_header_offset = 0;  // position in the data (bytes prepended to the archive accounted for)
    uint32_t crc32 = 0;
    uint16_t method = 0;            // 0 stored, 8 deflated; anything else is refused at lookup
    uint16_t flags = 0;             // general-purpose bits; bit 0 = encrypted
    bool aes_marker = false;        // an AES extra field (0x9901) is present
    uint64_t region_end = 0;        // where the next entry's local header (or the directory) begins

    bool encrypted() const noexcept { return flags & 1u; }
};

// An entry that passed the refusals and whose local header checked out.
struct LocatedEntry {
    const Entry* entry = nullptr;
    uint64_t data_offset = 0;  // first byte of the entry's data
    uint64_t data_length = 0;  // bytes of data present: the compressed size, cut at the end of the archive
};

// What a read produced.
struct ReadReport {
    uint64_t produced = 0;      // bytes appended; cap + 1 when the cap was hit
    bool cap_exceeded = false;  // the data yields more than `cap` bytes; nothing was kept
};

class Archive {
public:
    // Errors: Kind::Archive with "invalid Zip archive: ...", "unsupported Zip
    // archive: ..." or "i/o error: ..." (file reads); "invalid Zip archive:
    // Could not find EOCD" for empty data and data that is not a ZIP archive.
    static std::expected<Archive, Error> open_file(int fd);
    static std::expected<Archive, Error> open_memory(std::span<const uint8_t> bytes);

    Archive(Archive&&) noexcept = default;
    Archive& operator=(Archive&&) noexcept = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // All entries, in central-directory order.
    std::span<const Entry> entries() const noexcept { return entries_; }
    // Exact, case-sensitive lookup of the whole name; of several entries with
    // one name, the last. Null when absent. O(1) on average.
    const Entry* find(std::string_view name) const noexcept;

    // Lookup with the refusals and the local-header check. Errors (all
    // Kind::Archive): "specified file not found in archive"; "unsupported Zip
    // archive: Password required to decrypt file" (encryption flag); "provided
    // password is incorrect" (AES marker, flag clear); "unsupported Zip
    // archive: Compression method not supported" (method not 0 or 8);
    // "invalid Zip archive: Invalid local file header" / "... Unexpected end
    // of local file header"; "invalid Zip archive: Overlapped entries" when the
    // entry's data runs into another entry's local header (or shares its local
    // header with an earlier entry); "i/o error: ..." when reading the header fails.
    std::expected<LocatedEntry, Error> locate(std::string_view name) const;
    std::expected<LocatedEntry, Error> locate(const Entry& entry) const;

    // Appends the whole data of `located` to `out` (stored: copied; deflated:
    // decoded), producing at most `cap` bytes, and verifies the CRC-32.
    // The buffer is reserved once at the declared size (bounded by `cap` and
    // by what the compressed bytes can expand to) and grows only when the
    // data yields more than declared. When the data yields more than `cap`
    // bytes the report says so and `out` is left as it was. Errors
    // (Kind::Io): "Invalid checksum", "corrupt deflate stream", or an
    // operating-system error text; `out` is then left as it was.
    std::expected<ReadReport, Error> read(const LocatedEntry& located, ByteBuffer& out, uint64_t cap) const;

    // Size of the archive data as seen at opening.
    uint64_t size() const noexcept { return source_.size(); }

private:
    friend class Indexer;
    explicit Archive(Source source) : source_(source) {}

    Source source_;
    ByteBuffer directory_;           // the central directory's bytes (file archives only)
    ByteBuffer decoded_names_;       // names that differ from their raw bytes
    std::vector<Entry> entries_;
    std::vector<uint32_t> slots_;    // open-addressing table of entry index + 1; 0 = empty
};

}  // namespace vellory::zip
