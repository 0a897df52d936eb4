// Lookups of the Unicode properties and the full lower-case mapping over the
// generated tables (tables.cpp).
//
// Every lookup answers ASCII from a branch or two without touching a table;
// other code points are found by binary search over the sorted ranges or
// lower-case runs, so a lookup costs O(log n) with n a few hundred. A code
// point outside every range has the property false; one outside every run
// and not in the multi-code-point list lower-cases to itself.
#include "unicode/properties.hpp"

#include <algorithm>
#include <span>

#include "unicode/tables.hpp"
#include "unicode/utf8.hpp"

namespace vellory::unicode {
namespace {

using tables::CodePointRange;

bool in_ranges(std::span<const CodePointRange> ranges, char32_t cp) noexcept {
    // First range whose last code point is not below cp.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), cp,
                               [](const CodePointRange& r, char32_t c) { return r.last < c; });
    return it != ranges.end() && it->first <= cp;
}

// The single-code-point lower-case of cp (cp itself when it has none);
// the caller has ruled out the multi-code-point mappings.
char32_t lower_single(char32_t cp) noexcept {
    std::span<const tables::LowerRun> runs(tables::kLowerRuns, tables::kLowerRuns_size);
    // Last run that starts at or before cp.
    auto it = std::upper_bound(runs.begin(), runs.end(), cp,
                               [](char32_t c, const tables::LowerRun& r) { return c < r.first; });
    if (it == runs.begin()) return cp;
    --it;
    char32_t offset = cp - it->first;
    if (offset % it->stride != 0 || offset / it->stride >= it->count) return cp;
    return static_cast<char32_t>(static_cast<int32_t>(cp) + it->delta);
}

const tables::LowerMulti* lower_multi(char32_t cp) noexcept {
    std::span<const tables::LowerMulti> multi(tables::kLowerMulti, tables::kLowerMulti_size);
    auto it = std::lower_bound(multi.begin(), multi.end(), cp,
                               [](const tables::LowerMulti& m, char32_t c) { return m.cp < c; });
    return it != multi.end() && it->cp == cp ? &*it : nullptr;
}

}  // namespace

bool is_white_space(char32_t cp) noexcept {
    if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return in_ranges({tables::kWhiteSpace, tables::kWhiteSpace_size}, cp);
}

bool is_alphabetic(char32_t cp) noexcept {
    if (cp < 0x80) return ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    return in_ranges({tables::kAlphabetic, tables::kAlphabetic_size}, cp);
}

bool is_decimal_number(char32_t cp) noexcept {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    return in_ranges({tables::kDecimalNumber, tables::kDecimalNumber_size}, cp);
}

bool is_letter_number(char32_t cp) noexcept {
    if (cp < 0x80) return false;
    return in_ranges({tables::kLetterNumber, tables::kLetterNumber_size}, cp);
}

bool is_other_number(char32_t cp) noexcept {
    if (cp < 0x80) return false;
    return in_ranges({tables::kOtherNumber, tables::kOtherNumber_size}, cp);
}

bool has_compatibility_decomposition(char32_t cp) noexcept {
    if (cp < 0xA0) return false;
    return in_ranges({tables::kCompatibilityDecomposition, tables::kCompatibilityDecomposition_size}, cp);
}

void append_lower(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp | 0x20 : cp));
        return;
    }
    if (const tables::LowerMulti* m = lower_multi(cp)) {
        for (uint8_t i = 0; i < m->length; ++i) append_utf8(out, m->lower[i]);
        return;
    }
    append_utf8(out, lower_single(cp));
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b));
            ++i;
            continue;
        }
        append_lower(out, next_code_point(text, i));
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t probe = start;
        if (!is_white_space(next_code_point(text, probe))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace vellory::unicode
