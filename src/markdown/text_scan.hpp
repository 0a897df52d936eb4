// Small scanning helpers shared by the Markdown passes: the length of the
// UTF-8 sequence behind a lead byte, White_Space tests at a byte position
// with a fast exit for the bytes that cannot start a White_Space character,
// and ASCII case-insensitive matching.
//
// All positions are byte offsets into valid UTF-8; a sequence that would run
// past the end of the text is cut at the end, so a scan never reads beyond it.
#pragma once

#include <cstddef>
#include <string_view>

#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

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
// Non-ASCII White_Space characters all start with C2, E1, E2 or E3.
inline size_t white_space_at(std::string_view s, size_t i) noexcept {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
    if (b != 0xC2 && (b < 0xE1 || b > 0xE3)) return 0;
    size_t n = code_point_length(s, i);
    if (n != sequence_length(b)) return 0;
    size_t j = i;
    return unicode::is_white_space(unicode::next_code_point(s, j)) ? n : 0;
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
