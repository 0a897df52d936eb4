// Character classes of XML 1.0 (fifth edition), as the scanner needs them.
//
// The scanner works on UTF-8 bytes. ASCII is classified through 256-entry
// tables so the hot loops ("text until the next special byte", "attribute
// value until the quote") test one byte per step; anything at or above 0x80
// is decoded only where a rule depends on the code point (names, and the two
// non-characters U+FFFE and U+FFFF, both encoded EF BF BE / EF BF BF).
//
// Char      ::= #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]
// S         ::= (#x20 | #x9 | #xD | #xA)+
// NameStart ::= ":" | [A-Z] | "_" | [a-z] | [#xC0-#xD6] | [#xD8-#xF6] | [#xF8-#x2FF]
//             | [#x370-#x37D] | [#x37F-#x1FFF] | [#x200C-#x200D] | [#x2070-#x218F]
//             | [#x2C00-#x2FEF] | [#x3001-#xD7FF] | [#xF900-#xFDCF] | [#xFDF0-#xFFFD]
//             | [#x10000-#xEFFFF]
// NameChar  ::= NameStart | "-" | "." | [0-9] | #xB7 | [#x0300-#x036F] | [#x203F-#x2040]
//
// Decoding is bounds-checked and never reads past `end`: the parser is handed
// valid UTF-8, but a caller's mistake must not become an over-read.
#pragma once

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstdint>

namespace vellory::xml::chars {

inline constexpr bool is_space(unsigned char c) noexcept {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

inline constexpr bool is_xml_char(char32_t c) noexcept {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c <= 0xD7FF) return true;
    if (c < 0xE000) return false;
    if (c <= 0xFFFD) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

inline constexpr bool is_name_start(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

inline constexpr bool is_name_char(char32_t c) noexcept {
    if (is_name_start(c)) return true;
    if (c < 0x80) return c == '-' || c == '.' || (c >= '0' && c <= '9');
    return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Decodes the code point at `p` (p < end) into `cp` and returns its length in
// bytes. An ill-formed or cut-off sequence yields U+FFFD with length 1.
inline unsigned decode(const char* p, const char* end, char32_t& cp) noexcept {
    auto b = [&](int k) { return static_cast<unsigned char>(p[k]); };
    unsigned char b0 = b(0);
    auto n = end - p;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    auto cont = [&](int k) { return k < n && (b(k) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
        cp = ((b0 & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        return 2;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
        cp = ((b0 & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return 3;
    } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
        cp = ((b0 & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) return 4;
    }
    cp = 0xFFFD;
    return 1;
}

// Byte classes for the scanning loops. A set bit means "stop here and look".
enum : uint8_t {
    kStopText = 1,     // character data: < & ] CR, disallowed controls, EF
    kStopAttrDq = 2,   // attribute value in "": " < & TAB LF CR, controls, EF
    kStopAttrSq = 4,   // attribute value in '': ' < & TAB LF CR, controls, EF
    kNameByte = 8,     // ASCII name character other than ':' (letters, digits, - . _)
    kNameStartByte = 16,  // ASCII name start other than ':' (letters, _)
    kStopRaw = 32,     // comments, PIs, CDATA: CR, disallowed controls, EF and the end byte
};

inline constexpr std::array<uint8_t, 256> kByteClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) {
        if (c != '\t' && c != '\n' && c != '\r') t[c] |= kStopText | kStopAttrDq | kStopAttrSq | kStopRaw;
    }
    for (unsigned char c : {'<', '&', ']', '\r'}) t[c] |= kStopText;
    for (unsigned char c : {'<', '&', '\t', '\n', '\r'}) t[c] |= kStopAttrDq | kStopAttrSq;
    t['"'] |= kStopAttrDq;
    t['\''] |= kStopAttrSq;
    t['\r'] |= kStopRaw;
    t[0xEF] |= kStopText | kStopAttrDq | kStopAttrSq | kStopRaw;
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameByte | kNameStartByte;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameByte | kNameStartByte;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kNameByte;
    t['_'] |= kNameByte | kNameStartByte;
    t['-'] |= kNameByte;
    t['.'] |= kNameByte;
    return t;
}();

inline bool has(unsigned char c, uint8_t cls) noexcept { return (kByteClass[c] & cls) != 0; }

// The first byte at or after `p` that character data cannot simply pass
// (a kStopText byte), or `end`. Sixteen bytes at a time where SSE2 is there.
inline const char* skip_text(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), rsb = _mm_set1_epi8(']');
    const __m128i cr = _mm_set1_epi8('\r'), ef = _mm_set1_epi8(static_cast<char>(0xEF));
    const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), c1f = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, rsb), _mm_cmpeq_epi8(v, cr)));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, ef));
        // Controls: v <= 0x1F unsigned, except tab and line feed.
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, c1f), v);
        control = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), control);
        int mask = _mm_movemask_epi8(_mm_or_si128(m, control));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !has(static_cast<unsigned char>(*p), kStopText)) ++p;
    return p;
}

// The first byte at or after `p` that an attribute value in `quote` cannot
// simply pass (its class `stop`, kStopAttrDq or kStopAttrSq), or `end`.
inline const char* skip_attribute_value(const char* p, const char* end, char quote, uint8_t stop) noexcept {
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8(quote), lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
    const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF)), c1f = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, lt)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, ef)));
        // Every byte up to 0x1F stops: tab, line feed and carriage return are normalised.
        m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, c1f), v));
        int mask = _mm_movemask_epi8(m);
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    (void)quote;
#endif
    while (p < end && !has(static_cast<unsigned char>(*p), stop)) ++p;
    return p;
}

// At an EF byte: true when it starts U+FFFE or U+FFFF (EF BF BE, EF BF BF).
inline bool is_ef_noncharacter(const char* p, const char* end) noexcept {
    return end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
           (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE;
}

// Length of the XML Name at `p` (colons allowed anywhere), 0 when none starts there.
inline size_t name_length(const char* p, const char* end) {
    const char* s = p;
    bool first = true;
    while (p < end) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            bool ok = first ? chars::has(c, chars::kNameStartByte) || c == ':'
                            : chars::has(c, chars::kNameByte) || c == ':';
            if (!ok) break;
            ++p;
        } else {
            char32_t cp;
            unsigned n = chars::decode(p, end, cp);
            if (!(first ? chars::is_name_start(cp) : chars::is_name_char(cp))) break;
            p += n;
        }
        first = false;
    }
    return static_cast<size_t>(p - s);
}


}  // namespace vellory::xml::chars
