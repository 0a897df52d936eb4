// Extra-field parsing for central-directory entries (format in extra_fields.hpp).
//
// Every length is checked against the field before a byte is loaded, so no
// field can make the parser read past the extra block. Tolerances kept on
// purpose: a ZIP64 field may hold all values in their fixed order instead of
// only those the header asks for (some writers always write them), and the
// extended timestamp of a central entry may omit the times after the first.
#include "zip/extra_fields.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include <libdeflate.h>

#include "unicode/utf8.hpp"
#include "zip/bytes.hpp"

namespace vellory::zip {
namespace {

constexpr uint16_t kZip64Id = 0x0001;
constexpr uint16_t kNtfsId = 0x000A;
constexpr uint16_t kTimestampId = 0x5455;
constexpr uint16_t kUnicodeCommentId = 0x6375;
constexpr uint16_t kUnicodePathId = 0x7075;
constexpr uint16_t kAesId = 0x9901;

using Field = std::span<const uint8_t>;

std::unexpected<Error> invalid(std::string_view detail) { return std::unexpected(Error::invalid(detail)); }

std::string bits8(uint8_t v) {
    std::string s(8, '0');
    for (int i = 0; i < 8; ++i)
        if (v & (0x80 >> i)) s[i] = '1';
    return s;
}

// "0x" and upper-case hex digits, zero-padded to at least eight characters in all.
std::string crc_text(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", v);
    return buf;
}

std::expected<void, Error> parse_zip64(Field f, ExtraFieldValues& v) {
    const bool want[4] = {v.uncompressed_size == 0xFFFFFFFFu, v.compressed_size == 0xFFFFFFFFu,
                          v.local_header_offset == 0xFFFFFFFFu, v.start_disk == 0xFFFFu};
    const size_t width[4] = {8, 8, 8, 4};
    size_t needed = 0;
    for (int i = 0; i < 4; ++i)
        if (want[i]) needed += width[i];
    if (f.size() < needed) return invalid("ZIP64 extra field truncated");

    // Either exactly the asked-for values in order, or a prefix of the full
    // fixed layout (8, 16, 24 or 28 bytes) that covers every asked-for value.
    size_t pos[4];
    if (f.size() == needed) {
        size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            pos[i] = at;
            if (want[i]) at += width[i];
        }
    } else {
        const size_t end[4] = {8, 16, 24, 28};
        bool layout = f.size() == 8 || f.size() == 16 || f.size() == 24 || f.size() == 28;
        for (int i = 0; i < 4 && layout; ++i)
            if (want[i] && end[i] > f.size()) layout = false;
        if (!layout) return invalid("ZIP64 extra-data field is the wrong length");
        for (int i = 0; i < 4; ++i) pos[i] = end[i] - width[i];
    }
    const uint8_t* p = f.data();
    if (want[0]) v.uncompressed_size = le64(p + pos[0]);
    if (want[1]) v.compressed_size = le64(p + pos[1]);
    if (want[2]) v.local_header_offset = le64(p + pos[2]);
    if (want[3]) v.start_disk = le32(p + pos[3]);
    return {};
}

std::expected<void, Error> parse_aes(Field f, ExtraFieldValues& v) {
    if (f.size() < 7) return invalid("AES extra field truncated");
    if (f.size() > 7) return invalid("AES extra data field has an unsupported length");
    uint16_t version = le16(f.data());
    if (version != 1 && version != 2) return invalid("Invalid AES vendor version");
    if (f[2] != 'A' || f[3] != 'E') return invalid("Invalid AES vendor");
    if (f[4] < 1 || f[4] > 3) return invalid("Invalid AES encryption strength");
    v.aes_marker = true;
    return {};
}

std::expected<void, Error> parse_timestamp(Field f) {
    if (f.empty()) return invalid("Extended timestamp field is empty");
    const uint8_t flags = f[0];
    auto detail = [&](const char* what) {
        return std::string(what) + " len=" + std::to_string(f.size()) + " flags=" + bits8(flags);
    };
    static constexpr const char* kTimes[3] = {"mod_time", "ac_time", "cr_time"};
    size_t at = 1;
    for (int i = 0; i < 3; ++i) {
        if (!(flags & (1u << i))) continue;
        if (at == f.size()) break;  // central form: the remaining times live in the local header only
        if (f.size() - at < 4)
            return invalid(detail((std::string("Extended timestamp field too short for ") + kTimes[i]).c_str()));
        at += 4;
    }
    if (at != f.size()) return invalid(detail("flags and len don't match in extended timestamp field"));
    return {};
}

std::expected<void, Error> parse_ntfs(Field f) {
    if (f.size() < 4) return std::unexpected(Error::archive_io("failed to fill whole buffer"));
    size_t at = 4;  // reserved
    while (at < f.size()) {
        if (f.size() - at < 4) return invalid("NTFS extra field has an unsupported length");
        uint16_t tag = le16(f.data() + at);
        uint16_t size = le16(f.data() + at + 2);
        if (tag != 1) return invalid("NTFS extra field has an unsupported attribute tag");
        if (size != 24) return invalid("NTFS extra field has an unsupported attribute size");
        if (size > f.size() - at - 4) return invalid("Extra field content truncated");
        at += 4 + size;
    }
    return {};
}

// Unicode path or comment: version, CRC-32 of the text it replaces, UTF-8 text.
// True with `text` set when the field applies; false for a version we do not know.
std::expected<bool, Error> parse_unicode(Field f, std::span<const uint8_t> replaced, Field& text) {
    if (f.size() < 5) return invalid("Unicode extra field is too small");
    if (f[0] != 1) return false;
    uint32_t stored = le32(f.data() + 1);
    uint32_t actual = static_cast<uint32_t>(libdeflate_crc32(0, replaced.data(), replaced.size()));
    if (stored != actual)
        return invalid("CRC32 checksum failed on Unicode extra field, it is '" + crc_text(stored) +
                       "' and it should be '" + crc_text(actual) + "'");
    text = f.subspan(5);
    if (!unicode::is_valid_utf8({reinterpret_cast<const char*>(text.data()), text.size()}))
        return invalid("Invalid UTF-8");
    return true;
}

}  // namespace

std::expected<void, Error> parse_extra_fields(std::span<const uint8_t> extra, const EntryTexts& texts,
                                              ExtraFieldValues& values) {
    size_t at = 0;
    while (at < extra.size()) {
        const size_t rest = extra.size() - at;
        if (rest < 4) {
            if (rest < 2) return invalid("Extra field content truncated");
            char buf[48];
            std::snprintf(buf, sizeof buf, "Extra field 0x%04X header truncated", le16(extra.data() + at));
            return invalid(buf);
        }
        const uint16_t id = le16(extra.data() + at);
        const uint16_t len = le16(extra.data() + at + 2);
        if (len > rest - 4) return invalid("Extra field content exceeds declared length");
        Field f = extra.subspan(at + 4, len);
        std::expected<void, Error> ok;
        switch (id) {
            case kZip64Id: ok = parse_zip64(f, values); break;
            case kAesId: ok = parse_aes(f, values); break;
            case kTimestampId: ok = parse_timestamp(f); break;
            case kNtfsId: ok = parse_ntfs(f); break;
            case kUnicodePathId: {
                Field text;
                auto used = parse_unicode(f, texts.raw_name, text);
                if (!used) return std::unexpected(used.error());
                if (*used) {
                    values.has_unicode_name = true;
                    values.unicode_name = text;
                }
                break;
            }
            case kUnicodeCommentId: {
                Field text;
                auto used = parse_unicode(f, texts.raw_comment, text);
                if (!used) return std::unexpected(used.error());
                break;
            }
            default: break;
        }
        if (!ok) return ok;
        at += 4 + len;
    }
    return {};
}

}  // namespace vellory::zip
