// The writer's text rules: escaping (with the characters XML forbids written
// as U+FFFD), the name rule, the stricter rules for texts written as element
// and attribute names, and the timestamp format.
#include <gtest/gtest.h>

#include <string>

#include "writer/package_document.hpp"
#include "writer/xml_text.hpp"

namespace {

std::string escaped(std::string_view value) {
    std::string out = "<";  // appends to what is there
    vellory::append_xml_escaped(out, value);
    return out.substr(1);
}

TEST(XmlEscaping, ReplacesTheFiveSpecialsAndTheCharactersXmlForbids) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Salt & Pepper's <b>\"mix\"</b>", "Salt &amp; Pepper&apos;s &lt;b&gt;&quot;mix&quot;&lt;/b&gt;"},
        {"", ""},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},  // ä€😀
        {"a\tb\nc\rd\r\n", "a\tb\nc&#13;d&#13;\n"},  // a literal CR would read back as LF
        {"&amp;", "&amp;amp;"},
        {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
        {"\x01\x08\x0B\x0C\x0E\x1F", std::string(6 * 3, '\0')},  // filled below
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "x\xEF\xBF\xBDy\xEF\xBF\xBDz"},  // U+FFFE, U+FFFF
        {"\xEF\xBF\xBD\xEF\xBC\xA1", "\xEF\xBF\xBD\xEF\xBC\xA1"},          // U+FFFD, U+FF21 kept
    };
    cases[6].out.clear();
    for (int i = 0; i < 6; ++i) cases[6].out += "\xEF\xBF\xBD";
    for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
    // In attribute values, tabs and line feeds too: literal ones would read back as spaces.
    std::string attribute;
    vellory::append_xml_attribute_value(attribute, "a\tb\nc\rd&\"\x01");
    EXPECT_EQ(attribute, "a&#9;b&#10;c&#13;d&amp;&quot;\xEF\xBF\xBD");
    EXPECT_EQ(vellory::replace_non_xml_chars("a&b\x01<c>\t\r"), "a&b\xEF\xBF\xBD<c>\t\r");
}

TEST(XmlNames, TheNameRuleAndTheStricterRulesForElementAndAttributeNames) {
    struct Case {
        const char* text;
        bool rule, element, attribute;
    } cases[] = {
        {"title", true, true, true},
        {"xml:lang", true, false, true},
        {"opf:file-as", true, false, true},
        {"dcterms:modified", true, false, false},  // undeclared prefix
        {"ns:foo", true, false, false},
        {"rendition_layout", true, true, true},
        {"_x", true, true, true},
        {"2nd", true, false, false},  // a name may not start with a digit
        {"-x", true, false, false},
        {".", true, false, false},
        {":", true, false, false},
        {"a:b:c", true, false, false},
        {"opf:", true, false, false},
        {"opf:2", true, false, false},
        {"xmlns", true, true, false},  // a namespace declaration, not an attribute
        {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9", true, true, true},  // Ünïcödé
        {"\xE2\x85\xAB", true, false, false},             // Ⅻ U+216B, Nl, a compatibility character
        {"\xEF\xBC\xA1", true, false, false},             // Ａ U+FF21, the compatibility area
        {"\xE2\x86\x80", true, true, true},               // ↀ U+2180, Nl without decomposition
        {"\xD9\xA1\xD9\xA2", true, false, false},         // ١٢ Arabic-Indic digits, Nd: not at the start
        {"a\xD9\xA1", true, true, true},                  // ... but after it
        {"\xF0\x90\x90\x80", true, false, false},         // U+10400: Alphabetic, beyond the BMP
        {"a\xC2\xAA", true, false, false},                // ª: Alphabetic, not an XML name character
        {"a\xC2\xB2", true, false, false},                // ²: No, not an XML name character
        {"\xE2\x91\xA0", true, false, false},             // ①: No, not an XML name character
        {"a\xCD\x85", true, true, true},                  // U+0345: Alphabetic combining mark
        {"\xCD\x85" "a", true, false, false},             // ... which cannot start a name
        {"", false, false, false},
        {"my key", false, false, false},
        {"a/b", false, false, false},
        {"#id", false, false, false},
        {"a=b", false, false, false},
        {"a\"b", false, false, false},
        {"a&b", false, false, false},
        {"a\xC2\xB7" "b", false, false, false},  // U+00B7
        {"e\xCC\x81", false, false, false},      // e + U+0301 combining acute
        {"\xC3\xA9", true, true, true},          // precomposed é
        {"\xF0\x9F\x98\x80", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vellory::is_valid_xml_name(c.text), c.rule) << c.text;
        EXPECT_EQ(c.rule && vellory::is_writable_element_name(c.text), c.element) << c.text;
        EXPECT_EQ(c.rule && vellory::is_writable_attribute_key(c.text), c.attribute) << c.text;
    }
}

TEST(UtcTimestamp, FormatsWholeSecondsOnTheProlepticGregorianCalendar) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {-5, "1970-01-01T00:00:00Z"},
        {0, "1970-01-01T00:00:00Z"},
        {1'709'164'799, "2024-02-28T23:59:59Z"},
        {1'709'164'800, "2024-02-29T00:00:00Z"},
        {1'709'251'200, "2024-03-01T00:00:00Z"},
        {951'782'400, "2000-02-29T00:00:00Z"},
        {4'107'542'400, "2100-03-01T00:00:00Z"},  // 2100 is not a leap year
        {1'772'694'489, "2026-03-05T07:08:09Z"},
        {253'402'300'799, "9999-12-31T23:59:59Z"},
        {253'402'300'800, "10000-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(vellory::format_utc_timestamp(c.seconds), c.text) << c.seconds;
}

}  // namespace
