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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Validation sixteen bytes at a time. Each byte is classified (continuation,
// two-, three-, four-byte lead, or none of these) into bit masks; the
// string is well-formed when the continuation bytes are exactly the
// positions the leads before them call for, no byte is C0, C1 or F5..FF,
// and the second bytes after E0, ED, F0 and F4 lie in their narrower
// ranges. Expectations that reach past a block carry into the next; the
// last partial block is padded with zero bytes, which a pending
// expectation rejects.
class BlockValidator {
public:
    bool block(__m128i v) noexcept {
        auto mask = [](__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); };
        uint32_t high = mask(v);
        if (high == 0 && expect_ == 0) return true;
        auto in_range = [&](unsigned char lo, unsigned char width) {
            __m128i shifted = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo))),
                                            _mm_set1_epi8(static_cast<char>(0x80)));
            return mask(_mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(width ^ 0x80))));
        };
        auto equal = [&](unsigned char b) { return mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)))); };
        uint32_t cont = in_range(0x80, 0x40);
        uint32_t lead2 = in_range(0xC2, 0x1E);
        uint32_t lead3 = in_range(0xE0, 0x10);
        uint32_t lead4 = in_range(0xF0, 0x05);
        if (high & ~(cont | lead2 | lead3 | lead4)) return false;
        uint32_t expect = expect_ | (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) | (lead4 << 2) |
                          (lead4 << 3);
        if ((expect & 0xFFFF) != cont) return false;
        uint32_t low_cont = in_range(0x80, 0x20);   // 80..9F
        uint32_t lower_cont = in_range(0x80, 0x10); // 80..8F
        uint32_t after_e0 = (equal(0xE0) << 1) | after_e0_;
        uint32_t after_ed = (equal(0xED) << 1) | after_ed_;
        uint32_t after_f0 = (equal(0xF0) << 1) | after_f0_;
        uint32_t after_f4 = (equal(0xF4) << 1) | after_f4_;
        // The masks of the second bytes are sixteen bits wide, so bits that
        // belong to the next block drop out here and are carried instead.
        uint32_t bad_second = (after_e0 & low_cont) | (after_ed & cont & ~low_cont) | (after_f0 & lower_cont) |
                              (after_f4 & cont & ~lower_cont);
        if (bad_second) return false;
        expect_ = expect >> 16;
        after_e0_ = after_e0 >> 16;
        after_ed_ = after_ed >> 16;
        after_f0_ = after_f0 >> 16;
        after_f4_ = after_f4 >> 16;
        return true;
    }
    bool complete() const noexcept { return expect_ == 0; }

private:
    uint32_t expect_ = 0;
    uint32_t after_e0_ = 0, after_ed_ = 0, after_f0_ = 0, after_f4_ = 0;
};

bool is_valid_utf8(std::string_view bytes) noexcept {
    auto p = bytes.data();
    size_t n = bytes.size();
    BlockValidator validator;
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        if (!validator.block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) return false;
    if (i < n) {
        alignas(16) char tail[16] = {};
        std::memcpy(tail, p + i, n - i);
        if (!validator.block(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)))) return false;
    }
    return validator.complete();
}
#else
bool is_valid_utf8(std::string_view bytes) noexcept {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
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
#endif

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
