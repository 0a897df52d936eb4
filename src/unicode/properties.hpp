// Unicode 17.0 character properties used by the library: White_Space (all
// trimming and folding), Alphabetic and the general categories Nd, Nl and No
// (the writer's name rule), compatibility decompositions (the names the
// writer puts in element and attribute names), and the full lower-case mapping (cover media
// types, tag names in the Markdown converter). The tables behind these are
// generated from the Unicode Character Database by tools/gen_unicode_tables.py
// into tables.cpp; do not edit that file by hand.
#pragma once

#include <string>
#include <string_view>

namespace vellory::unicode {

bool is_white_space(char32_t cp) noexcept;
bool is_alphabetic(char32_t cp) noexcept;
bool is_decimal_number(char32_t cp) noexcept;  // general category Nd
bool is_letter_number(char32_t cp) noexcept;   // general category Nl
bool is_other_number(char32_t cp) noexcept;    // general category No
// The decomposition mapping carries a compatibility formatting tag (<compat>,
// <super>, <circle>, ...): such characters are not XML name characters for
// parsers that follow the older XML character classes.
bool has_compatibility_decomposition(char32_t cp) noexcept;

// Appends the full lower-case mapping of `cp` (one to three code points):
// the simple mapping of UnicodeData.txt, overridden by the unconditional
// mappings of SpecialCasing.txt; a character without a mapping maps to itself.
void append_lower(std::string& out, char32_t cp);

// `text` (valid UTF-8) under the full lower-case mapping.
std::string to_lower(std::string_view text);

// `text` (valid UTF-8) without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace vellory::unicode
