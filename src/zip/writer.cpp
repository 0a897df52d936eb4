// The archive writer (layout and settings in writer.hpp). An entry is
// written in one go: its local header, complete, then its data. Deflated
// data is compressed straight into the sink's room after the header's place,
// and the header is filled in front of it once the CRC-32 and the sizes are
// known; when that data reaches the entry data limit, the entry's own bytes
// are copied into the same room and it is written stored. The
// central-directory records are built as the entries go and written out at
// the end.
#include "zip/writer.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "zip/bytes.hpp"

namespace vellory::zip {
namespace {

constexpr uint16_t kDosTime = 0x0000;
constexpr uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr uint32_t kExternalAttributes = 0x81A40000;  // S_IFREG | 0644, in the high half
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kZip64FieldId = 0x0001;

// Little-endian writers, as every ZIP field is; each returns the pointer just past what it wrote,
// so a record is built by chaining calls.
inline uint8_t* put16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}
inline uint8_t* put32(uint8_t* p, uint32_t v) noexcept {
    put16(p, static_cast<uint16_t>(v));
    return put16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline uint8_t* put64(uint8_t* p, uint64_t v) noexcept {
    put32(p, static_cast<uint32_t>(v));
    return put32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint8_t* put_bytes(uint8_t* p, std::string_view s) noexcept {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Decides the UTF-8 flag: a name whose bytes are all below 0x80 gets flags 0.
bool has_non_ascii(std::string_view name) noexcept {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Refusals that need only the name; `check_planned_entries` and `check_name` both use them, so
// both report the same text.
std::expected<void, Error> name_refusal(std::string_view name) {
    if (name.empty()) return std::unexpected(Error::invalid("Empty file name"));
    if (name.size() > 0xFFFF) return std::unexpected(Error::invalid("File name longer than 65535 bytes"));
    return {};
}

Error duplicate_name(std::string_view name) { return Error::invalid("Duplicate filename: " + std::string(name)); }
Error data_too_large(std::string_view name) { return Error::invalid("Entry data of 4 GiB or more: " + std::string(name)); }

// Name order in which "/" comes before every other byte: a name is then
// directly followed by the names inside it as a folder, if there are any
// (a name between "a" and "a/x" must start with "a", and what follows "a"
// in it sorts at or below "/", so it is "/").
bool folder_order(std::string_view x, std::string_view y) noexcept {
    // '/' maps to 0 and every other byte c to c + 1, so "a/x" sorts before "a.b" although '.' is
    // below '/' in plain byte order.
    auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return key(x[i]) < key(y[i]);
    return x.size() < y.size();
}

bool is_inside(std::string_view name, std::string_view folder) noexcept {
    // The byte right after the folder's length must be '/', so "ab" is not inside "a", and no name
    // is inside itself.
    return name.size() > folder.size() && name[folder.size()] == '/' && name.starts_with(folder);
}

uint16_t version_needed(Method m) noexcept { return m == Method::Stored ? 10 : 20; }
uint16_t version_made_by(Method m) noexcept { return m == Method::Stored ? 0x030A : 0x0314; }

}  // namespace

// A null compressor from libdeflate is reported as std::bad_alloc, so a constructed Compressor
// always holds one.
Compressor::Compressor() : c_(libdeflate_alloc_compressor(6)) {
    if (!c_) throw std::bad_alloc();
}

Compressor::~Compressor() { libdeflate_free_compressor(c_); }

size_t Compressor::bound(size_t n) const noexcept { return libdeflate_deflate_compress_bound(c_, n); }

size_t Compressor::compress(std::span<const uint8_t> in, uint8_t* out) const noexcept {
    return libdeflate_deflate_compress(c_, in.data(), in.size(), out, bound(in.size()));
}

uint32_t crc32(std::span<const uint8_t> bytes) noexcept {
    return static_cast<uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

DeflatedData deflate_whole(const Compressor& compressor, std::span<const uint8_t> data) {
    DeflatedData out;
    // Compresses into room reserved at the bound, then sets the length to what the compressor
    // produced.
    out.bytes.reserve(compressor.bound(data.size()));
    out.bytes.resize_uninitialized(compressor.compress(data, out.bytes.data()));
    out.bytes.shrink_to_fit();
    out.crc32 = crc32(data);
    return out;
}

Writer::Writer(Sink& sink, uint64_t data_limit) : sink_(sink), data_limit_(data_limit) {}
Writer::~Writer() = default;

const Compressor& Writer::compressor() {
    // Within the writer only the deflate branch of `add` calls this, so an archive of stored
    // entries allocates no compressor.
    if (!compressor_) compressor_ = std::make_unique<Compressor>();
    return *compressor_;
}

std::expected<void, Error> check_planned_entries(std::span<const PlannedEntry> entries, uint64_t data_limit) {
    // Views into the entries' own names: the set is valid only while `entries` is.
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    // This pass reports the earliest refused entry in entry order, before any folder clash is
    // looked at.
    for (const PlannedEntry& e : entries) {
        if (auto ok = name_refusal(e.name); !ok) return ok;
        if (!seen.insert(e.name).second) return std::unexpected(duplicate_name(e.name));
        if (e.size >= data_limit) return std::unexpected(data_too_large(e.name));
    }
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return folder_order(entries[x].name, entries[y].name); });
    size_t folder = entries.size(), inside = 0;  // the clash whose folder comes first in entry order
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        // Only neighbours in folder order are compared, which suffices by that ordering. Example:
        // entries "a/b/c", "a/b" sort as "a/b", "a/b/c", so k = 0 gives folder 1 and inside 0.
        if (order[k] < folder && is_inside(entries[order[k + 1]].name, entries[order[k]].name)) {
            folder = order[k];
            inside = order[k + 1];
        }
    }
    if (folder == entries.size()) return {};
    return std::unexpected(Error::invalid("File name used as a folder: " + std::string(entries[folder].name) +
                                          " (by " + std::string(entries[inside].name) + ")"));
}

std::expected<void, Error> Writer::check_name(std::string_view name, uint64_t uncompressed) {
    if (broken_) return std::unexpected(Error::invalid("Archive writer used after an error"));
    if (auto ok = name_refusal(name); !ok) return ok;
    // The name is recorded before the size check; an empty or repeated name is refused without
    // marking the writer broken.
    if (!names_.emplace(name).second) return std::unexpected(duplicate_name(name));
    // Uses >=, so with the default limit a size of exactly 0xFFFFFFFF is refused too.
    if (uncompressed >= data_limit_) return too_large(name);
    return {};
}

std::expected<void, Error> Writer::too_large(std::string_view name) {
    broken_ = true;
    return std::unexpected(data_too_large(name));
}

std::expected<void, Error> Writer::failed(SinkFailure f) {
    broken_ = true;
    // Entry data failures become Error::io; header and directory failures become
    // Error::archive_io.
    if (f.in_data) return std::unexpected(Error::io(os_error_text(f.error)));
    return std::unexpected(Error::archive_io(os_error_text(f.error)));
}

// The fields a local header and a central-directory record share, from the
// flags to the name's length.
uint8_t* Writer::put_shared_fields(uint8_t* p, const Header& h) noexcept {
    p = put16(p, has_non_ascii(h.name) ? kUtf8Flag : 0);
    p = put16(p, static_cast<uint16_t>(h.method));
    p = put16(p, kDosTime);
    p = put16(p, kDosDate);
    p = put32(p, h.crc);
    // The casts keep 32 bits; both sizes stay below the data limit, which by default is kMax32.
    p = put32(p, static_cast<uint32_t>(h.compressed));
    p = put32(p, static_cast<uint32_t>(h.uncompressed));
    return put16(p, static_cast<uint16_t>(h.name.size()));
}

size_t Writer::put_local_header(uint8_t* out, const Header& h) const noexcept {
    uint8_t* p = put32(out, kLocalHeaderSig);
    p = put16(p, version_needed(h.method));
    p = put_shared_fields(p, h);
    // Extra field length 0: a local header never carries the ZIP64 field, even past 4 GiB.
    p = put16(p, 0);
    p = put_bytes(p, h.name);
    return static_cast<size_t>(p - out);
}

void Writer::note_central_record(const Header& h, uint64_t offset) {
    // Uses >= because 0xFFFFFFFF in the offset field sends readers to the ZIP64 field, so that
    // value itself must go there.
    bool far = offset >= kMax32;
    // 12 extra bytes: a 2-byte field id, a 2-byte length and the 8-byte offset.
    size_t extra = far ? 12 : 0;
    size_t at = directory_.size();
    directory_.resize_uninitialized(at + kCentralHeaderSize + h.name.size() + extra);
    uint8_t* p = put32(directory_.data() + at, kCentralHeaderSig);
    p = put16(p, version_made_by(h.method));
    p = put16(p, far ? 45 : version_needed(h.method));
    p = put_shared_fields(p, h);
    p = put16(p, static_cast<uint16_t>(extra));
    p = put16(p, 0);  // comment
    p = put16(p, 0);  // disk
    p = put16(p, 0);  // internal attributes
    p = put32(p, kExternalAttributes);
    p = put32(p, far ? kMax32 : static_cast<uint32_t>(offset));
    p = put_bytes(p, h.name);
    if (far) {
        p = put16(p, kZip64FieldId);
        p = put16(p, 8);
        put64(p, offset);
    }
    ++count_;
}

std::expected<void, Error> Writer::add(std::string_view name, Method method, std::span<const uint8_t> data) {
    if (auto ok = check_name(name, data.size()); !ok) return ok;
    // Taken before the header is appended: it is where this entry's local header starts, the
    // offset its central record needs.
    uint64_t offset = sink_.position();
    Header h{name, method, crc32(data), data.size(), data.size()};
    size_t header_size = kLocalHeaderSize + name.size();
    if (method == Method::Stored) {
        // The header is committed as a record, then the caller's data is appended as entry data,
        // so a data failure reports Error::io.
        uint8_t* room = sink_.tail(header_size);
        put_local_header(room, h);
        if (auto r = sink_.commit_tail(header_size, 0); !r) return failed(r.error());
        if (auto r = sink_.append(data, true); !r) return failed(r.error());
    } else {
        const Compressor& c = compressor();
        // Room for the header plus the worst-case compressed size; data goes after the header's
        // place because the header needs the compressed size.
        uint8_t* room = sink_.tail(header_size + c.bound(data.size()));
        h.compressed = c.compress(data, room + header_size);
        if (h.compressed >= data_limit_) {  // the room holds the data too: the bound exceeds its size
            h.method = Method::Stored;
            h.compressed = data.size();
            // Example: with a limit of 100, 99 bytes that deflate to 104 are written stored as
            // their own 99 bytes, over the compressed bytes in the same room.
            if (!data.empty()) std::memcpy(room + header_size, data.data(), data.size());
        }
        put_local_header(room, h);
        // One commit sends the header as a record and the following h.compressed bytes as data.
        if (auto r = sink_.commit_tail(header_size, h.compressed); !r) return failed(r.error());
    }
    // The central record is noted only after every write succeeded, so a failed entry gets no
    // directory record.
    note_central_record(h, offset);
    return {};
}

std::expected<void, Error> Writer::add_deflated(std::string_view name, const DeflatedData& deflated,
                                                std::span<const uint8_t> data) {
    if (auto ok = check_name(name, data.size()); !ok) return ok;
    uint64_t offset = sink_.position();
    // Same rule as `add`: the choice looks only at the stream's size, so it matches whether the
    // data was deflated here or ahead of time.
    bool stored = deflated.bytes.size() >= data_limit_;
    std::span<const uint8_t> written = stored ? data : deflated.bytes.span();
    Header h{name, stored ? Method::Stored : Method::Deflated, deflated.crc32, written.size(), data.size()};
    size_t header_size = kLocalHeaderSize + name.size();
    uint8_t* room = sink_.tail(header_size);
    put_local_header(room, h);
    if (auto r = sink_.commit_tail(header_size, 0); !r) return failed(r.error());
    if (auto r = sink_.append(written, true); !r) return failed(r.error());
    note_central_record(h, offset);
    return {};
}

std::expected<void, Error> Writer::finish() {
    if (broken_) return std::unexpected(Error::invalid("Archive writer used after an error"));
    uint64_t directory_offset = sink_.position();
    uint64_t directory_size = directory_.size();
    if (auto r = sink_.append(directory_.span(), false); !r) return failed(r.error());

    // Sized for the largest ending (ZIP64 end record, locator and end record); `p` marks how much
    // is used.
    uint8_t end[kZip64EndSize + kZip64LocatorSize + kEndSize];
    uint8_t* p = end;
    bool zip64 = count_ >= 0x10000 || directory_offset >= kMax32 || directory_size >= kMax32;
    if (zip64) {
        uint64_t zip64_end_offset = directory_offset + directory_size;
        p = put32(p, kZip64EndSig);
        // The record's size field excludes its 4-byte signature and the 8-byte size field itself.
        p = put64(p, kZip64EndSize - 12);
        p = put16(p, 0x032D);  // made by: Unix, 4.5
        p = put16(p, 45);
        p = put32(p, 0);
        p = put32(p, 0);
        p = put64(p, count_);
        p = put64(p, count_);
        p = put64(p, directory_size);
        p = put64(p, directory_offset);
        p = put32(p, kZip64LocatorSig);
        p = put32(p, 0);
        p = put64(p, zip64_end_offset);
        p = put32(p, 1);
    }
    // Saturates: 70,000 entries write 0xFFFF here, and zip64 is on, so readers take the count from
    // the ZIP64 record.
    uint16_t count16 = count_ >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count_);
    p = put32(p, kEndSig);
    p = put16(p, 0);
    p = put16(p, 0);
    p = put16(p, count16);
    p = put16(p, count16);
    p = put32(p, directory_size >= kMax32 ? kMax32 : static_cast<uint32_t>(directory_size));
    p = put32(p, directory_offset >= kMax32 ? kMax32 : static_cast<uint32_t>(directory_offset));
    p = put16(p, 0);  // comment length
    if (auto r = sink_.append({end, static_cast<size_t>(p - end)}, false); !r) return failed(r.error());
    // Marking the writer broken makes any later `add` or `finish` fail with the
    // used-after-an-error refusal.
    broken_ = true;  // complete: nothing more may be added
    return {};
}

}  // namespace vellory::zip
