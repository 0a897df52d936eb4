// Writer: a ZIP archive written entry by entry into a Sink.
//
// Every entry is written with the same fixed settings apart from its method:
// DOS time 00:00:00 and date 1980-01-01 (fields 0x0000 and 0x0021); version
// needed 10 and made by 0x030A (Unix, 1.0) when stored, 20 and 0x0314 (Unix,
// 2.0) when deflated; general-purpose flags 0, or 0x0800 when the name holds
// a byte outside ASCII (the name is UTF-8); external attributes 0x81A40000
// (a regular file, mode 0644); no extra field, comment, encryption or data
// descriptor. Deflated data is DEFLATE at level 6. Entry names are stored as
// given, and a name that an earlier entry of the archive already has is
// refused before anything of its entry is written.
//
// Sizes and offsets: entries are not ZIP64 entries, so entry data of 4 GiB
// or more is refused. Data under that size whose DEFLATE stream reaches it
// (incompressible data just under the limit) is written stored instead: its
// data fits, so it is never refused for its compressed size, and the choice
// depends on the data alone, not on where it was compressed. An entry whose
// local header starts past 4 GiB keeps a 32-bit local header but gets, in
// its central-directory record only, the ZIP64 extended-information field
// carrying its offset (the offset field is then 0xFFFFFFFF and the version
// needed 45), so no record ever holds a cut offset. The ZIP64 end record
// and locator are added only when the archive has 65,536 entries or more,
// or the directory's offset or size does not fit in 32 bits. The end record carries no comment.
//
// Errors: Kind::Archive "invalid Zip archive: Empty file name", "invalid Zip
// archive: Duplicate filename: <name>", "invalid Zip archive: File name
// longer than 65535 bytes", "invalid Zip archive: Entry data of 4 GiB or
// more: <name>", and "i/o error: <os text>"
// when a header or the directory cannot be written; Kind::Io with the os
// text when an entry's data cannot be written. After an error the archive
// is incomplete and the writer takes nothing more.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/byte_buffer.hpp"
#include "zip/error.hpp"
#include "zip/sink.hpp"

struct libdeflate_compressor;

namespace vellory::zip {

enum class Method : uint16_t { Stored = 0, Deflated = 8 };

// Entry data (stored or compressed) of this many bytes or more does not fit
// an entry that is not a ZIP64 entry. Data this large is refused; a
// compressed form this large is written stored instead. Tests lower the
// limit through the writer's constructor to reach both cases.
inline constexpr uint64_t kEntryDataLimit = 0xFFFFFFFF;

// DEFLATE at level 6 of whole buffers, with the CRC-32 of the input. One
// compressor is used by one thread at a time.
class Compressor {
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The most bytes that compressing `n` bytes can give.
    size_t bound(size_t n) const noexcept;
    // Compresses `in` into `out`, which has room for bound(in.size())
    // bytes; returns the compressed size.
    size_t compress(std::span<const uint8_t> in, uint8_t* out) const noexcept;

private:
    libdeflate_compressor* c_;
};

uint32_t crc32(std::span<const uint8_t> bytes) noexcept;

// An entry's data deflated ahead of its turn (for instance on another
// thread); written with `Writer::add_deflated`, beside the data itself.
struct DeflatedData {
    ByteBuffer bytes;
    uint32_t crc32 = 0;
};

// `data` deflated as one buffer, with its CRC-32.
DeflatedData deflate_whole(const Compressor& compressor, std::span<const uint8_t> data);

// One entry of an archive about to be written: its name and the size of its
// uncompressed data.
struct PlannedEntry {
    std::string_view name;
    uint64_t size;
};

// Whether these entries, in this order, can make an archive, checked before
// anything is written so that a refused archive leaves no trace. First, in
// entry order, the refusals `Writer` makes when an entry is started (an
// empty name, a name over 65,535 bytes, a repeated name, data of 4 GiB or
// more); then a name that is also the folder of another entry's name
// ("a/b" beside "a/b/c.xhtml"), which extraction tools cannot lay out (a
// file where a folder must be): "invalid Zip archive: File name used as a
// folder: <name> (by <other name>)", for the first such name in entry
// order. Time O(n log n) name comparisons, whatever the names' depth.
// `data_limit` is the writer's entry data limit.
std::expected<void, Error> check_planned_entries(std::span<const PlannedEntry> entries,
                                                 uint64_t data_limit = kEntryDataLimit);

class Writer {
public:
    explicit Writer(Sink& sink, uint64_t data_limit = kEntryDataLimit);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Writes the entry `name` holding `data`, compressed by `method` (stored
    // when its DEFLATE stream reaches the data limit).
    std::expected<void, Error> add(std::string_view name, Method method, std::span<const uint8_t> data);
    // Writes the deflated entry `name` holding `data`, whose DEFLATE stream
    // `deflate_whole(data)` made ahead of its turn; stored, as `add` would,
    // when that stream reaches the data limit.
    std::expected<void, Error> add_deflated(std::string_view name, const DeflatedData& deflated,
                                            std::span<const uint8_t> data);
    // Writes the central directory and the end records.
    std::expected<void, Error> finish();

    // The writer's own compressor (made on first use).
    const Compressor& compressor();

private:
    struct Header {
        std::string_view name;
        Method method;
        uint32_t crc;
        uint64_t compressed;
        uint64_t uncompressed;
    };
    std::expected<void, Error> check_name(std::string_view name, uint64_t uncompressed);
    static uint8_t* put_shared_fields(uint8_t* p, const Header& h) noexcept;
    size_t put_local_header(uint8_t* out, const Header& h) const noexcept;
    void note_central_record(const Header& h, uint64_t offset);
    std::expected<void, Error> failed(SinkFailure f);
    std::expected<void, Error> too_large(std::string_view name);

    Sink& sink_;
    uint64_t data_limit_;
    std::unique_ptr<Compressor> compressor_;
    std::unordered_set<std::string> names_;
    ByteBuffer directory_;  // the central-directory records so far
    size_t count_ = 0;
    bool broken_ = false;
};

}  // namespace vellory::zip
