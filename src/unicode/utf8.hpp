// UTF-8 decoding with replacement, and small encoding helpers.
//
// Decoding follows the Unicode Standard's recommended practice for U+FFFD
// substitution ("maximal subparts"): every maximal prefix of a well-formed
// sequence that cannot be completed is replaced by exactly one U+FFFD, and
// decoding never fails. Valid input comes back unchanged, so callers may keep
// a view of the input when `is_valid_utf8` holds and only copy otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vellory::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// True when `bytes` is well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Appends `bytes` decoded with replacement to `out`.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// `bytes` decoded with replacement.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of the scalar value `cp` (caller guarantees it is one).
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one scalar value from valid UTF-8 at `s[i]`, advancing `i`.
// Only for text already known to be valid (Python strings, decoded documents).
inline char32_t next_code_point(std::string_view s, size_t& i) noexcept {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 < 0xE0) {
        char32_t cp = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        return cp;
    }
    if (b0 < 0xF0) {
        char32_t cp = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                      (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        i += 3;
        return cp;
    }
    char32_t cp = ((b0 & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                  ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
                  (static_cast<unsigned char>(s[i + 3]) & 0x3F);
    i += 4;
    return cp;
}

}  // namespace vellory::unicode
