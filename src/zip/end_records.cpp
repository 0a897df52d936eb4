// Reading the end record, the ZIP64 locator and the ZIP64 end record
// (layout in end_records.hpp).
//
// The checks, in order, and what each failure reports (after "invalid Zip
// archive: " unless unsupported):
//   locator: must fit before the end record ("EOCD64 Locator does not fit in
//     file"), carry its signature ("Invalid zip64 locator digital signature
//     header"), name disk 0 of at most one disk (unsupported), and point
//     before itself ("Invalid EOCD64 Locator CD offset");
//   ZIP64 end record: found at the recorded offset, or right before the
//     locator when bytes were prepended ("Could not find EOCD64"); 56 bytes
//     before the locator ("Unexpected end of ZIP64 end record"); a size field
//     of at least 44 ("Low EOCD64 record size") that ends the record exactly at
//     the locator ("... exceeds file boundary", "... extends beyond EOCD64
//     locator", "Invalid EOCD64: inconsistent length"); disks consistent with
//     the locator; counts and size consistent with the 16/32-bit values that
//     are not all-ones;
//   central directory: its offset no later than the end records ("Invalid
//     CDFH offset in EOCD") and its size fitting between ("Invalid central
//     directory size or offset"); at most 4 GiB (unsupported "Oversized
//     central directory").
// An end record whose only all-ones fields are the entry counts (65,535
// entries, or a count that overflowed) is read with its own values when no
// locator is present: the count is only a hint to the directory parser.
#include "zip/end_records.hpp"

#include <optional>
#include <string_view>

#include "zip/bytes.hpp"

namespace vellory::zip {
namespace {

std::unexpected<Error> invalid(std::string_view detail) { return std::unexpected(Error::invalid(detail)); }
std::unexpected<Error> multi_disk() {
    return std::unexpected(Error::unsupported("Support for multi-disk files is not implemented"));
}

struct EndRecord {
    uint16_t disk, directory_disk, entries_on_disk, entries;
    uint32_t directory_size, directory_offset;
};

struct Zip64End {
    uint64_t start;  // position of the ZIP64 end record
    uint64_t entries, directory_size, directory_offset;
};

// Reads exactly `n` bytes at `offset`, or says why not.
std::expected<void, Error> read_exact(const Source& source, uint64_t offset, uint8_t* dst, size_t n,
                                      std::string_view record) {
    auto got = source.read_at(offset, dst, n);
    if (!got) return std::unexpected(Error::archive_io(os_error_text(got.error())));
    if (*got < n) return invalid("Unexpected end of " + std::string(record));
    return {};
}

// The ZIP64 end records, or nothing when they are optional and absent.
std::expected<std::optional<Zip64End>, Error> read_zip64(const Source& source, uint64_t pos, const EndRecord& end,
                                                         bool optional) {
    const uint64_t data_size = source.size();
    if (pos < kZip64LocatorSize) {
        if (optional) return std::nullopt;
        return invalid("EOCD64 Locator does not fit in file");
    }
    const uint64_t locator_pos = pos - kZip64LocatorSize;
    uint8_t loc[kZip64LocatorSize];
    if (auto r = read_exact(source, locator_pos, loc, sizeof loc, "ZIP64 end locator"); !r)
        return std::unexpected(r.error());
    if (le32(loc) != kZip64LocatorSig) {
        if (optional) return std::nullopt;
        return invalid("Invalid zip64 locator digital signature header");
    }
    const uint32_t locator_disk = le32(loc + 4);
    const uint64_t recorded = le64(loc + 8);
    const uint32_t disks = le32(loc + 16);
    if (locator_disk != 0 || disks > 1) return multi_disk();
    if (recorded >= locator_pos) return invalid("Invalid EOCD64 Locator CD offset");

    auto signature_at = [&](uint64_t at) -> std::expected<bool, Error> {
        uint8_t sig[4];
        auto got = source.read_at(at, sig, 4);
        if (!got) return std::unexpected(Error::archive_io(os_error_text(got.error())));
        return *got == 4 && le32(sig) == kZip64EndSig;
    };
    uint64_t start = recorded;
    auto found = signature_at(recorded);
    if (!found) return std::unexpected(found.error());
    if (!*found) {
        // Prepended bytes move the record; without extensible data it sits
        // right before the locator.
        bool moved = false;
        if (locator_pos >= kZip64EndSize && locator_pos - kZip64EndSize > recorded) {
            auto there = signature_at(locator_pos - kZip64EndSize);
            if (!there) return std::unexpected(there.error());
            moved = *there;
        }
        if (!moved) return invalid("Could not find EOCD64");
        start = locator_pos - kZip64EndSize;
    }
    if (locator_pos - start < kZip64EndSize) return invalid("Unexpected end of ZIP64 end record");
    uint8_t rec[kZip64EndSize];
    if (auto r = read_exact(source, start, rec, sizeof rec, "ZIP64 end record"); !r) return std::unexpected(r.error());

    const uint64_t record_size = le64(rec + 4);
    if (record_size < kZip64EndSize - 12) return invalid("Low EOCD64 record size");
    if (record_size > data_size - start - 12) return invalid("EOCD64 extensible data sector exceeds file boundary");
    const uint64_t record_end = start + 12 + record_size;
    if (record_end > locator_pos) return invalid("EOCD64 extends beyond EOCD64 locator");
    if (record_end < locator_pos) return invalid("Invalid EOCD64: inconsistent length");

    const uint32_t this_disk = le32(rec + 16);
    const uint32_t directory_disk = le32(rec + 20);
    const uint64_t entries_on_disk = le64(rec + 24);
    Zip64End z{start, le64(rec + 32), le64(rec + 40), le64(rec + 48)};
    if (this_disk != locator_disk) return invalid("Invalid EOCD64: inconsistency with Locator data");
    if (directory_disk != 0) return multi_disk();
    if (entries_on_disk > z.entries)
        return invalid("ZIP64 footer indicates more files on this disk than in the whole archive");
    if (end.entries != 0xFFFF && end.entries != z.entries) return invalid("Invalid EOCD64: inconsistent number of files");
    if (end.directory_size != 0xFFFFFFFFu && end.directory_size != z.directory_size)
        return invalid("Invalid EOCD64: inconsistent length");
    if (end.directory_offset != 0xFFFFFFFFu && end.directory_offset != z.directory_offset)
        return invalid("Invalid CDFH offset in EOCD");
    return z;
}

}  // namespace

std::expected<DirectoryLocation, Error> read_end_records(const Source& source, uint64_t pos, const uint8_t* r) {
    EndRecord end{le16(r + 4), le16(r + 6), le16(r + 8), le16(r + 10), le32(r + 12), le32(r + 16)};
    const bool wide = end.directory_size == 0xFFFFFFFFu || end.directory_offset == 0xFFFFFFFFu ||
                      end.disk == 0xFFFF || end.directory_disk == 0xFFFF;
    const bool counts = end.entries == 0xFFFF || end.entries_on_disk == 0xFFFF;

    uint64_t directory_end = pos;
    DirectoryLocation loc;
    loc.size = end.directory_size;
    loc.count = end.entries;
    uint64_t offset = end.directory_offset;

    std::optional<Zip64End> z;
    if (wide || counts) {
        auto read = read_zip64(source, pos, end, !wide);
        if (!read) return std::unexpected(read.error());
        z = *read;
    }
    if (z) {
        directory_end = z->start;
        loc.size = z->directory_size;
        loc.count = z->entries;
        offset = z->directory_offset;
    } else if (end.disk != 0 || end.directory_disk != 0) {
        return invalid("Multi-disk ZIP files are not supported");
    }

    if (loc.size > 0xFFFFFFFFu) return std::unexpected(Error::unsupported("Oversized central directory"));
    if (offset > directory_end) return invalid("Invalid CDFH offset in EOCD");
    if (loc.size > directory_end - offset) return invalid("Invalid central directory size or offset");
    loc.start = directory_end - loc.size;
    loc.shift = loc.start - offset;
    return loc;
}

}  // namespace vellory::zip
