// Unicode property lookups and the full lower-case mapping: fixed cases that
// catch wrong tables (conditional mappings applied, simple mapping not
// overridden, ranges off by one), and a check of every code point that
// Python's unicodedata assigns, whatever its Unicode version up to the tables'.
#include <gtest/gtest.h>

#include <array>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

using namespace vellory::unicode;

namespace {

std::string lower_of(char32_t cp) {
    std::string s;
    append_lower(s, cp);
    return s;
}

std::string utf8(std::u32string_view cps) {
    std::string s;
    for (char32_t c : cps) append_utf8(s, c);
    return s;
}

}  // namespace

TEST(UnicodeLower, UnconditionalSpecialCasingOverridesSimpleMapping) {
    // U+0130 has the simple mapping U+0069; the full mapping adds U+0307.
    EXPECT_EQ(lower_of(0x130), utf8(U"\u0069\u0307"));
}

TEST(UnicodeLower, ConditionalMappingsAreNotApplied) {
    // Final sigma and the Lithuanian/Turkish rules carry conditions.
    EXPECT_EQ(lower_of(0x3A3), utf8(U"\u03C3"));
    EXPECT_EQ(lower_of(0x49), "i");
    EXPECT_EQ(lower_of(0xCC), utf8(U"\u00EC"));
}

TEST(UnicodeLower, SimpleMappingsAndIdentity) {
    struct Case { char32_t cp; char32_t lower; } cases[] = {
        {U'A', U'a'}, {U'Z', U'z'}, {U'a', U'a'}, {U'@', U'@'}, {U'[', U'['},
        {0x212A, U'k'},          // KELVIN SIGN
        {0x2126, 0x3C9},         // OHM SIGN
        {0xC0, 0xE0}, {0xDE, 0xFE}, {0xD7, 0xD7},  // multiplication sign between two runs
        {0x100, 0x101}, {0x101, 0x101}, {0x178, 0xFF},
        {0x1E9E, 0xDF},          // capital sharp s
        {0x10400, 0x10428},      // Deseret, outside the BMP
        {0xDF, 0xDF}, {0xFB00, 0xFB00},  // special-cased only in upper/title
        {0x10FFFF, 0x10FFFF},
    };
    for (auto c : cases) EXPECT_EQ(lower_of(c.cp), utf8({&c.lower, 1})) << std::hex << static_cast<uint32_t>(c.cp);
}

TEST(UnicodeLower, ToLowerOfMixedText) {
    EXPECT_EQ(to_lower("DIV"), "div");
    EXPECT_EQ(to_lower(utf8(U"H\u0130\u212A\u03A3x")), utf8(U"hi\u0307k\u03C3x"));
    EXPECT_EQ(to_lower(""), "");
}

TEST(UnicodeProperties, WhiteSpaceMembersAndLookalikes) {
    for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                        0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<uint32_t>(cp);
    for (char32_t cp : {0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0x10FFFF})
        EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<uint32_t>(cp);
}

TEST(UnicodeProperties, NumberCategoriesAndAlphabetic) {
    EXPECT_TRUE(is_decimal_number(U'0'));
    EXPECT_TRUE(is_decimal_number(0x660));    // ARABIC-INDIC DIGIT ZERO
    EXPECT_TRUE(is_decimal_number(0x1D7CE));  // MATHEMATICAL BOLD DIGIT ZERO
    EXPECT_FALSE(is_decimal_number(0xB2));    // SUPERSCRIPT TWO is No
    EXPECT_TRUE(is_other_number(0xB2));
    EXPECT_TRUE(is_other_number(0xBD));       // VULGAR FRACTION ONE HALF
    EXPECT_FALSE(is_other_number(U'7'));
    EXPECT_TRUE(is_letter_number(0x2160));    // ROMAN NUMERAL ONE
    EXPECT_TRUE(is_letter_number(0x3007));    // IDEOGRAPHIC NUMBER ZERO
    EXPECT_FALSE(is_letter_number(0x2150));   // VULGAR FRACTION ONE SEVENTH is No
    EXPECT_TRUE(is_alphabetic(U'q'));
    EXPECT_TRUE(is_alphabetic(0x2160));       // Nl is Alphabetic
    EXPECT_TRUE(is_alphabetic(0x345));        // Other_Alphabetic combining mark
    EXPECT_TRUE(is_alphabetic(0x4E00));
    EXPECT_FALSE(is_alphabetic(U'_'));
    EXPECT_FALSE(is_alphabetic(U'5'));
    EXPECT_FALSE(is_alphabetic(0x300));
}

TEST(UnicodeTrim, TrimsOnlyWhiteSpaceAtTheEnds) {
    EXPECT_EQ(trim_white_space(utf8(U"\u3000 a b\u0085\u00A0")), "a b");
    EXPECT_EQ(trim_white_space(utf8(U"\u200Bx\uFEFF")), utf8(U"\u200Bx\uFEFF"));
    EXPECT_EQ(trim_white_space(" \t\n"), "");
    EXPECT_EQ(trim_white_space(utf8(U"\u00E9")), utf8(U"\u00E9"));
}

namespace {

// The interpreter the check asks: VELLORY_TEST_PYTHON when set (the Python
// suite sets it to its own interpreter, and then a failure to run it fails
// the check), else python3 from the PATH (the check skips without one).
const char* test_python() {
    const char* python = std::getenv("VELLORY_TEST_PYTHON");
    return python && *python ? python : nullptr;
}

struct UnicodeVersion {
    int major = 0, minor = 0;
    auto operator<=>(const UnicodeVersion&) const = default;
};

UnicodeVersion parse_version(const std::string& text) {
    UnicodeVersion v;
    std::sscanf(text.c_str(), "%d.%d", &v.major, &v.minor);
    return v;
}

constexpr UnicodeVersion kTablesVersion{17, 0};

// Code points already assigned in an older Unicode version whose compared
// properties (general category Nd, Nl or No, White_Space, lower-case mapping;
// decompositions never change) changed later, up to the tables' version, with the version that changed
// them. Against an interpreter whose Unicode version is older than
// `changed_in`, the check passes over them. From 14.0 to 17.0 none changed:
// the two assigned code points whose category changed (U+0295 Ll to Lo and
// U+1171E Mn to Mc, both after 15.1) keep every property compared here.
struct ChangedProperty {
    char32_t cp;
    UnicodeVersion changed_in;
};
constexpr std::array<ChangedProperty, 0> kChangedSinceOlderVersions{};

}  // namespace

// Every code point against Python's unicodedata: general categories Nd, Nl,
// No, a decomposition with a formatting tag, the lower-case mapping of a lone
// character (str.lower) and White_Space (which in these versions is Zs, Zl,
// Zp plus U+0009..U+000D and U+0085).
// An interpreter with an older Unicode version than the tables' lists the
// code points it leaves unassigned as runs to pass over; those it assigns
// are compared, except the ones listed above as changed since its version.
TEST(UnicodeAgainstPython, EveryCodePointPythonAssigns) {
    const char* script =
        "import sys, unicodedata as u\n"
        "print(u.unidata_version)\n"
        "older = u.unidata_version != '17.0.0'\n"
        "run = None\n"
        "for cp in range(0x110000):\n"
        "    if 0xD800 <= cp < 0xE000: continue\n"
        "    c = chr(cp); cat = u.category(c)\n"
        "    if older and cat == 'Cn':\n"
        "        if run is None: run = cp\n"
        "        continue\n"
        "    if run is not None: print('- %X %X' % (run, cp - 1)); run = None\n"
        "    ws = cat in ('Zs','Zl','Zp') or 9 <= cp <= 13 or cp == 0x85\n"
        "    compat = u.decomposition(c).startswith('<')\n"
        "    low = c.lower()\n"
        "    if cat in ('Nd','Nl','No') or ws or compat or low != c:\n"
        "        print('%X %s %d %d %s' % (cp, cat, ws, compat, ' '.join('%X' % ord(x) for x in low)))\n"
        "if run is not None: print('- %X 10FFFF' % run)\n";
    const char* required = test_python();
    std::string command = std::string(required ? required : "python3") + " -c \"$(cat <<'PYEOF'\n" +
                          script + "PYEOF\n)\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe || !required) << "cannot run " << required;
    if (!pipe) GTEST_SKIP() << "python3 not available";
    std::string output;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(status == 0 || !required) << required << " failed with status " << status;
    if (status != 0) GTEST_SKIP() << "python3 not available";
    std::istringstream lines(output);
    std::string version_text;
    std::getline(lines, version_text);
    const UnicodeVersion version = parse_version(version_text);
    // A newer interpreter assigns code points the tables cannot know of.
    if (version > kTablesVersion) GTEST_SKIP() << "Python's Unicode version " << version_text << " is newer";

    std::set<char32_t> changed;
    for (const ChangedProperty& c : kChangedSinceOlderVersions)
        if (version < c.changed_in) changed.insert(c.cp);

    // Every listed code point must match; unlisted ones (outside the runs to
    // pass over) must have none of the properties.
    size_t compared = 0;
    char32_t next_unlisted = 0;
    auto check_unlisted_up_to = [&](char32_t end) {
        for (char32_t cp = next_unlisted; cp < end; ++cp) {
            if ((cp >= 0xD800 && cp < 0xE000) || changed.contains(cp)) continue;
            ++compared;
            ASSERT_FALSE(is_decimal_number(cp) || is_letter_number(cp) || is_other_number(cp) ||
                         is_white_space(cp) || has_compatibility_decomposition(cp) || lower_of(cp) != utf8({&cp, 1}))
                << std::hex << static_cast<uint32_t>(cp);
        }
    };
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        if (line.starts_with("- ")) {
            std::string dash, first, last;
            fields >> dash >> first >> last;
            check_unlisted_up_to(static_cast<char32_t>(std::stoul(first, nullptr, 16)));
            next_unlisted = static_cast<char32_t>(std::stoul(last, nullptr, 16)) + 1;
            continue;
        }
        std::string cp_hex, cat;
        int ws, compat;
        fields >> cp_hex >> cat >> ws >> compat;
        char32_t cp = static_cast<char32_t>(std::stoul(cp_hex, nullptr, 16));
        std::u32string lower;
        std::string part;
        while (fields >> part) lower.push_back(static_cast<char32_t>(std::stoul(part, nullptr, 16)));
        check_unlisted_up_to(cp);
        next_unlisted = cp + 1;
        if (changed.contains(cp)) continue;
        ++compared;
        EXPECT_EQ(is_decimal_number(cp), cat == "Nd") << std::hex << static_cast<uint32_t>(cp);
        EXPECT_EQ(is_letter_number(cp), cat == "Nl") << std::hex << static_cast<uint32_t>(cp);
        EXPECT_EQ(is_other_number(cp), cat == "No") << std::hex << static_cast<uint32_t>(cp);
        EXPECT_EQ(is_white_space(cp), ws == 1) << std::hex << static_cast<uint32_t>(cp);
        EXPECT_EQ(has_compatibility_decomposition(cp), compat == 1) << std::hex << static_cast<uint32_t>(cp);
        EXPECT_EQ(lower_of(cp), utf8(lower)) << std::hex << static_cast<uint32_t>(cp);
    }
    check_unlisted_up_to(0x110000);
    // Even Unicode 14.0 assigns far more than this (planes 15 and 16 alone
    // are private use); fewer means the output was cut short.
    EXPECT_GT(compared, 280'000u) << "Python " << version_text;
}
