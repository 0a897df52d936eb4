// Error texts of the parser and their positions.
//
// A position is written row:column, both from 1. The row is one more than the
// number of line feeds before the offending point; the column is one more
// than the number of code points since the last line feed. A carriage return
// alone starts no row. Positions are computed only when an error is reported,
// by one scan of the text before the point, so the hot path keeps no counters.
//
// Characters named in a text are written as themselves, except characters
// XML does not allow, which are written as an escape: \0 for U+0000,
// otherwise \u{hex} in lower case without leading zeros.
#include <cstdio>
#include <cstring>

#include "unicode/utf8.hpp"
#include "xml/chars.hpp"
#include "xml/parser.hpp"

namespace vellory::xml::detail {

namespace {

std::string escape_character(char32_t cp) {
    if (cp == 0) return "\\0";
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
    return buf;
}

}  // namespace

std::string Parser::position(const char* at) const {
    size_t row = 1;
    const char* line = begin_;
    for (const char* s = begin_; s < at;) {
        const void* nl = std::memchr(s, '\n', static_cast<size_t>(at - s));
        if (!nl) break;
        ++row;
        s = static_cast<const char*>(nl) + 1;
        line = s;
    }
    size_t column = 1;
    for (const char* s = line; s < at; ++s) {
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) ++column;
    }
    return std::to_string(row) + ":" + std::to_string(column);
}

std::string Parser::character_at(const char* at) const {
    char32_t cp;
    chars::decode(at, end_, cp);
    if (!chars::is_xml_char(cp)) return escape_character(cp);
    std::string out;
    unicode::append_utf8(out, cp);
    return out;
}

bool Parser::fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
}

bool Parser::fail_at(std::string_view before, const char* at, std::string_view after) {
    std::string text(before);
    text += position(at);
    text += after;
    return fail(std::move(text));
}

bool Parser::fail_end() { return fail("unexpected end of stream"); }

bool Parser::fail_char(const char* at) {
    char32_t cp;
    chars::decode(at, end_, cp);
    return fail_char_value(cp, at);
}

bool Parser::fail_char_value(char32_t cp, const char* at) {
    return fail("a non-XML character '" + escape_character(cp) + "' found at " + position(at));
}

// Markup that is none of the constructs allowed where it stands. A text
// that ends inside the opening of a construct ran out instead.
bool Parser::fail_unknown(const char* at) {
    if (at >= end_) return fail_end();
    std::string_view rest(at, static_cast<size_t>(end_ - at));
    for (std::string_view opening :
         {"<!--", "<![CDATA[", "<!DOCTYPE", "<!ELEMENT", "<!ATTLIST", "<!ENTITY", "<!NOTATION", "<?", "</"}) {
        if (rest.size() < opening.size() && opening.starts_with(rest)) return fail_end();
    }
    char32_t cp;
    chars::decode(at, end_, cp);
    if (!chars::is_xml_char(cp)) return fail_char(at);
    return fail_at("unknown token at ", at);
}

// Whatever stands at `at` is not what was wanted: the end of the text, a
// character XML does not allow at all, or simply the wrong one.
bool Parser::fail_expected(char wanted, const char* at) {
    if (at >= end_) return fail_end();
    char32_t cp;
    chars::decode(at, end_, cp);
    if (!chars::is_xml_char(cp)) return fail_char(at);
    return fail(std::string("expected '") + wanted + "' not '" + character_at(at) + "' at " + position(at));
}

bool Parser::fail_expected(std::string_view description, const char* at) {
    if (at >= end_) return fail_end();
    char32_t cp;
    chars::decode(at, end_, cp);
    if (!chars::is_xml_char(cp)) return fail_char(at);
    return fail("expected " + std::string(description) + " not '" + character_at(at) + "' at " + position(at));
}

bool Parser::fail_expected_text(std::string_view text, const char* at) {
    if (static_cast<size_t>(end_ - at) < text.size() &&
        std::string_view(at, static_cast<size_t>(end_ - at)) == text.substr(0, static_cast<size_t>(end_ - at))) {
        return fail_end();
    }
    return fail("expected '" + std::string(text) + "' at " + position(at));
}

}  // namespace vellory::xml::detail
