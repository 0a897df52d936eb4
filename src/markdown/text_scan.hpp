// Small scanning helpers shared by the Markdown passes: the length of the
// UTF-8 sequence behind a lead byte, White_Space tests at a byte position
// matched on their UTF-8 bytes,
// and ASCII case-insensitive matching.
//
// All positions are byte offsets into valid UTF-8; a sequence that would run
// past the end of the text is cut at the end, so a scan never reads beyond it.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellory::markdown {

inline size_t sequence_length(unsigned char lead) noexcept {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Length of the code point starting at `i`, cut at the end of `s`.
inline size_t code_point_length(std::string_view s, size_t i) noexcept {
    size_t n = sequence_length(static_cast<unsigned char>(s[i]));
    return n <= s.size() - i ? n : s.size() - i;
}

// Length in bytes of the White_Space character starting at `i`, or 0.
// Matches the UTF-8 forms of the set directly (U+0085, U+00A0: C2 xx;
// U+1680: E1 9A 80; U+2000..U+200A, U+2028, U+2029, U+202F: E2 80 xx;
// U+205F: E2 81 9F; U+3000: E3 80 80); a native test checks it against
// the generated White_Space table for every code point.
inline size_t white_space_at(std::string_view s, size_t i) noexcept {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
    size_t left = s.size() - i;
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (b) {
        case 0xC2:
            return left >= 2 && (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;
        case 0xE1:
            return left >= 3 && at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
        case 0xE2:
            if (left < 3) return 0;
            if (at(1) == 0x80) {
                unsigned char c = at(2);
                return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
            }
            return at(1) == 0x81 && at(2) == 0x9F ? 3 : 0;
        case 0xE3:
            return left >= 3 && at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
        default:
            return 0;
    }
}

// Whether byte `b` can begin a White_Space character (or is one).
inline bool may_start_white_space(unsigned char b) noexcept {
    return b == 0x20 || (b >= 0x09 && b <= 0x0D) || b == 0xC2 || (b >= 0xE1 && b <= 0xE3);
}

// Length of the White_Space character that ends just before `end`, or 0.
inline size_t white_space_before(std::string_view s, size_t end) noexcept {
    if (end == 0) return 0;
    auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
    // Every non-ASCII White_Space character is two or three bytes long.
    for (size_t n = 2; n <= 3 && n <= end; ++n) {
        auto lead = static_cast<unsigned char>(s[end - n]);
        if ((lead & 0xC0) == 0x80) continue;
        return sequence_length(lead) == n && white_space_at(s, end - n) == n ? n : 0;
    }
    return 0;
}

// Position of the first "&" or "<" at or after `from`, or the size of `s`.
inline size_t find_markup(std::string_view s, size_t from) noexcept {
    const char* p = s.data();
    size_t n = s.size();
    size_t i = from;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)));
        if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '&' || p[i] == '<') return i;
    return n;
}

// Position of the first byte at or after `from` (which must be at least 1)
// that the whitespace fold has to look at: a byte that may begin a
// White_Space character other than U+0020 (line feeds included), or a
// U+0020 right after another. Everything before it passes the fold
// unchanged. Returns the size of `s` when there is none.
inline size_t find_fold_event(std::string_view s, size_t from) noexcept {
    const char* p = s.data();
    size_t n = s.size();
    size_t i = from;
#if defined(__SSE2__)
    // Unsigned range tests via signed compares: (v - lo) ^ 0x80 < (width ^ 0x80).
    auto in_range = [](__m128i v, char lo, char width) {
        __m128i shifted = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(lo)), _mm_set1_epi8(char(0x80)));
        return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(width ^ 0x80)));
    };
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
        __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(before, space));
        hit = _mm_or_si128(hit, in_range(v, 0x09, 5));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC2))));
        hit = _mm_or_si128(hit, in_range(v, char(0xE1), 3));
        int mask = _mm_movemask_epi8(hit);
        if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i) {
        auto b = static_cast<unsigned char>(p[i]);
        if (b == ' ' ? p[i - 1] == ' ' : may_start_white_space(b)) return i;
    }
    return n;
}

// Position of the first byte at or after `from` that is not one of the
// ASCII blanks U+0009, U+000B, U+000C, U+000D and U+0020 (a line feed
// stops the skip), or the size of `s`.
inline size_t skip_ascii_blanks(std::string_view s, size_t from) noexcept {
    const char* p = s.data();
    size_t n = s.size();
    size_t i = from;
    auto blank = [](unsigned char b) { return b == 0x20 || b == 0x09 || (b >= 0x0B && b <= 0x0D); };
#if defined(__SSE2__)
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0xFFFF) {
            i += static_cast<size_t>(__builtin_ctz(~mask));
            break;  // the byte loop below handles U+000B and U+000C
        }
        i += 16;
    }
#endif
    while (i < n && blank(static_cast<unsigned char>(p[i]))) ++i;
    return i;
}

inline char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// Whether `s` at `i` starts with `lower` (lower-case ASCII), ignoring ASCII case.
inline bool starts_with_ascii_ci(std::string_view s, size_t i, std::string_view lower) noexcept {
    if (s.size() - i < lower.size()) return false;
    for (size_t k = 0; k < lower.size(); ++k)
        if (ascii_lower(s[i + k]) != lower[k]) return false;
    return true;
}

}  // namespace vellory::markdown
