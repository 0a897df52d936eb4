// Opening an archive: the backward search for the end record, then the index
// of the central directory.
//
// Search: every position in the last 22 + 65,535 bytes that holds the end
// record's signature is a candidate, tried from the end backwards; the first
// candidate whose end records and whole central directory check out is the
// archive. A candidate whose comment stops short of the end of the data is
// still tried (bytes appended to an archive are tolerated), but if it fails,
// the reason given is its comment length. When every candidate fails, the
// reason of the last one tried is reported; "Could not find EOCD" only when
// there was none. The central-directory bytes parsed across all candidates are
// bounded by a small multiple of the data size, so a tail full of fake end
// records cannot make opening quadratic.
//
// Central directory: a run of 46-byte headers, each followed by its name,
// extra block and comment, optionally closed by a digital-signature record.
// The declared entry count is only a hint (counts overflow in archives
// written without ZIP64); the directory's byte size decides. Every header must
// lie wholly inside the directory, and the directory inside the data.
//
// Index: entries in directory order; names are views of the raw bytes when
// those are already the decoded name, else of `decoded_names_`. A power-of-two
// open-addressing table maps names to entries; of equal names the last wins.
#include "zip/archive.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "zip/bytes.hpp"
#include "zip/end_records.hpp"
#include "zip/extra_fields.hpp"
#include "zip/names.hpp"

namespace vellory::zip {
namespace {

constexpr uint64_t kMaxCommentSearch = kEndSize + 0xFFFF;
constexpr uint16_t kUtf8Flag = 1u << 11;
constexpr uint16_t kAesMethod = 99;

std::unexpected<Error> invalid(std::string_view detail) { return std::unexpected(Error::invalid(detail)); }

size_t name_hash(std::string_view name) noexcept { return std::hash<std::string_view>{}(name); }

}  // namespace

class Indexer {
public:
    static std::expected<Archive, Error> open(Source source);

private:
    static std::expected<void, Error> build(Archive& a, const DirectoryLocation& loc);
    static void build_table(Archive& a);
    static void bound_regions(Archive& a, uint64_t directory_start);
};

std::expected<void, Error> Indexer::build(Archive& a, const DirectoryLocation& loc) {
    const uint64_t data_size = a.source_.size();
    std::span<const uint8_t> cd;
    if (a.source_.in_memory()) {
        cd = {a.source_.base() + loc.start, static_cast<size_t>(loc.size)};
    } else {
        a.directory_.reserve(static_cast<size_t>(loc.size));
        auto got = a.source_.read_at(loc.start, a.directory_.data(), static_cast<size_t>(loc.size));
        if (!got) return std::unexpected(Error::archive_io(os_error_text(got.error())));
        if (*got < loc.size) return invalid("Unexpected end of central directory entry");
        a.directory_.resize_uninitialized(*got);
        cd = a.directory_.span();
    }

    struct PendingName {
        size_t entry, offset, length;
    };
    std::vector<PendingName> pending;
    uint64_t hint = loc.count < cd.size() / kCentralHeaderSize ? loc.count : cd.size() / kCentralHeaderSize;
    a.entries_.reserve(static_cast<size_t>(hint));

    size_t off = 0;
    while (off < cd.size()) {
        const size_t rest = cd.size() - off;
        const uint8_t* h = cd.data() + off;
        if (rest >= 4 && le32(h) == kDigitalSignatureSig) {
            if (rest < 6 || le16(h + 4) != rest - 6) return invalid("Invalid digital signature header");
            break;
        }
        if (rest < 4 || le32(h) != kCentralHeaderSig)
            return invalid(a.entries_.empty() ? "No CDFH found" : "Invalid Central Directory header");
        if (rest < kCentralHeaderSize) return invalid("Unexpected end of central directory entry");
        const size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
        const size_t var = name_len + extra_len + comment_len;
        if (loc.start + off + kCentralHeaderSize + var > data_size)
            return invalid("Variable-length field extends beyond file boundary");
        if (kCentralHeaderSize + var > rest) return invalid("Archive header is too large");

        Entry e;
        e.flags = le16(h + 8);
        e.method = le16(h + 10);
        e.crc32 = le32(h + 16);
        ExtraFieldValues v;
        v.compressed_size = le32(h + 20);
        v.uncompressed_size = le32(h + 24);
        v.start_disk = le16(h + 34);
        v.local_header_offset = le32(h + 42);
        std::span<const uint8_t> raw_name(h + kCentralHeaderSize, name_len);
        std::span<const uint8_t> extra(h + kCentralHeaderSize + name_len, extra_len);
        std::span<const uint8_t> comment(h + kCentralHeaderSize + name_len + extra_len, comment_len);
        if (auto ok = parse_extra_fields(extra, {raw_name, comment}, v); !ok) return std::unexpected(ok.error());
        if (e.method == kAesMethod && !v.aes_marker) return invalid("AES encryption without AES extra data field");
        e.compressed_size = v.compressed_size;
        e.uncompressed_size = v.uncompressed_size;
        e.aes_marker = v.aes_marker;
        // An offset that overflows here points past the data and fails at lookup.
        e.local_header_offset = v.local_header_offset > UINT64_MAX - loc.shift ? UINT64_MAX
                                                                               : v.local_header_offset + loc.shift;

        auto chars = [](std::span<const uint8_t> s) {
            return std::string_view(reinterpret_cast<const char*>(s.data()), s.size());
        };
        const bool utf8 = e.flags & kUtf8Flag;
        if (v.has_unicode_name) {
            e.name = chars(v.unicode_name);
        } else if (name_is_verbatim(raw_name, utf8)) {
            e.name = chars(raw_name);
        } else {
            size_t at = a.decoded_names_.size();
            append_decoded_name(a.decoded_names_, raw_name, utf8);
            pending.push_back({a.entries_.size(), at, a.decoded_names_.size() - at});
        }
        a.entries_.push_back(e);
        off += kCentralHeaderSize + var;
    }
    if (a.entries_.empty() && loc.count > 0) return invalid("No CDFH found");

    // The name buffer no longer grows: its views can be handed out now.
    const char* names = reinterpret_cast<const char*>(a.decoded_names_.data());
    for (const PendingName& p : pending) a.entries_[p.entry].name = std::string_view(names + p.offset, p.length);
    build_table(a);
    bound_regions(a, loc.start);
    return {};
}

// Each entry's local header and data must end before the next local header
// (or the central directory). Sound archives never overlap; overlapping
// entries are how a small archive pretends to hold many large files, so
// lookups refuse them. Of entries sharing one local header, the first in
// directory order keeps it.
void Indexer::bound_regions(Archive& a, uint64_t directory_start) {
    auto& entries = a.entries_;
    std::vector<uint32_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        return entries[x].local_header_offset < entries[y].local_header_offset;
    });
    uint64_t end = directory_start;
    size_t k = order.size();
    while (k > 0) {
        const uint64_t offset = entries[order[k - 1]].local_header_offset;
        size_t first = k - 1;
        while (first > 0 && entries[order[first - 1]].local_header_offset == offset) --first;
        entries[order[first]].region_end = end;
        for (size_t j = first + 1; j < k; ++j) entries[order[j]].region_end = offset;  // no room of their own
        if (offset < end) end = offset;
        k = first;
    }
}

void Indexer::build_table(Archive& a) {
    const size_t n = a.entries_.size();
    if (n == 0) return;
    size_t cap = 8;
    while (cap < 2 * n) cap <<= 1;
    a.slots_.assign(cap, 0);
    const size_t mask = cap - 1;
    for (size_t i = 0; i < n; ++i) {
        std::string_view name = a.entries_[i].name;
        size_t s = name_hash(name) & mask;
        while (a.slots_[s] != 0 && a.entries_[a.slots_[s] - 1].name != name) s = (s + 1) & mask;
        a.slots_[s] = static_cast<uint32_t>(i + 1);
    }
}

std::expected<Archive, Error> Indexer::open(Source source) {
    const uint64_t data_size = source.size();
    if (data_size < kEndSize) return invalid("Could not find EOCD");
    const uint64_t tail_start = data_size > kMaxCommentSearch ? data_size - kMaxCommentSearch : 0;
    ByteBuffer tail_bytes;
    auto tail = source.view(tail_start, static_cast<size_t>(data_size - tail_start), tail_bytes);
    if (!tail) return std::unexpected(Error::archive_io(os_error_text(tail.error())));
    if (tail->size() < data_size - tail_start) return invalid("Unexpected end of end-of-central-directory record");

    std::optional<Error> last;
    uint64_t budget = 4 * data_size + (1u << 20);  // central-directory bytes we are willing to parse
    const uint8_t* t = tail->data();
    for (size_t i = tail->size() - kEndSize + 1; i-- > 0;) {
        if (t[i] != 'P' || le32(t + i) != kEndSig) continue;
        const uint64_t pos = tail_start + i;
        const uint64_t comment_end = pos + kEndSize + le16(t + i + 20);
        std::optional<Error> failure;
        if (comment_end > data_size) {
            failure = Error::invalid("EOCD comment exceeds file boundary");
        } else {
            auto loc = read_end_records(source, pos, t + i);
            if (loc && loc->size > budget) break;
            if (loc) {
                budget -= loc->size;
                Archive a(source);
                auto built = build(a, *loc);
                if (built) return a;
                failure = built.error();
            } else {
                failure = loc.error();
            }
            // A failed candidate followed by stray bytes was most likely never an end record.
            if (comment_end < data_size && !failure->text.starts_with("i/o error: "))
                failure = Error::invalid("Invalid EOCD comment length");
        }
        last = std::move(failure);
    }
    if (last) return std::unexpected(*last);
    return invalid("Could not find EOCD");
}

std::expected<Archive, Error> Archive::open_memory(std::span<const uint8_t> bytes) {
    return Indexer::open(Source::memory(bytes));
}

std::expected<Archive, Error> Archive::open_file(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(Error::archive_io(os_error_text(errno)));
    return Indexer::open(Source::file(fd, static_cast<uint64_t>(st.st_size < 0 ? 0 : st.st_size)));
}

const Entry* Archive::find(std::string_view name) const noexcept {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t s = name_hash(name) & mask;; s = (s + 1) & mask) {
        uint32_t slot = slots_[s];
        if (slot == 0) return nullptr;
        if (entries_[slot - 1].name == name) return &entries_[slot - 1];
    }
}

}  // namespace vellory::zip
