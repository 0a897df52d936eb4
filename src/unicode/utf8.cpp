// UTF-8 validation and lossy decoding (see utf8.hpp for the replacement rule).
//
// Well-formed sequences (Unicode Table 3-7):
//   00..7F
//   C2..DF 80..BF
//   E0 A0..BF 80..BF | E1..EC 80..BF 80..BF | ED 80..9F 80..BF | EE..EF 80..BF 80..BF
//   F0 90..BF 80..BF 80..BF | F1..F3 80..BF x3 | F4 80..8F 80..BF 80..BF
// A lead byte followed by a byte outside its allowed second range is a maximal
// subpart of length one; a valid prefix cut short by a bad continuation (or the
// end of input) is one maximal subpart, replaced by a single U+FFFD.
#include "unicode/utf8.hpp"

#include <cstring>

namespace vellory::unicode {
namespace {

// Length of the well-formed sequence at `p` (1..4), or 0 when ill-formed;
// `subpart` receives the length of the maximal subpart to replace.
inline size_t sequence_at(const unsigned char* p, const unsigned char* end, size_t& subpart) noexcept {
    unsigned char b0 = p[0];
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        subpart = 1;
        return 0;
    }
    size_t avail = static_cast<size_t>(end - p);
    size_t i = 1;
    for (; i < need; ++i) {
        if (i >= avail) break;
        unsigned char b = p[i];
        unsigned char l = i == 1 ? lo : 0x80;
        unsigned char h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    if (i == need) return need;
    subpart = i;
    return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
        // Skip ASCII eight bytes at a time.
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t subpart = 0;
        size_t n = sequence_at(p, end, subpart);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    auto begin = reinterpret_cast<const unsigned char*>(bytes.data());
    auto p = begin;
    auto end = p + bytes.size();
    auto run = p;  // start of the pending run of valid bytes
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t subpart = 0;
        size_t n = sequence_at(p, end, subpart);
        if (n) {
            p += n;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        out.append("\xEF\xBF\xBD");
        p += subpart;
        run = p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

}  // namespace vellory::unicode
