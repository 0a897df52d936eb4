// Escaping in one pass: runs of ordinary bytes are found through one table
// lookup per byte and appended whole. Values are valid UTF-8, so U+FFFE and
// U+FFFF show up as the byte sequences EF BF BE and EF BF BF, and the table
// marks 0xEF only for that check.
//
// The name rules decide ASCII by range tests; only code points from U+00AA
// (the first non-ASCII Alphabetic character) and U+00B2 (the first non-ASCII
// number) on need the Unicode lookups.
#include "writer/xml_text.hpp"

#include <array>

#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"
#include "xml/chars.hpp"

namespace vellory {
namespace {

enum : uint8_t { kPlain = 0, kEscape = 1, kControl = 2, kMaybeNonChar = 3, kReference = 4 };

// How a text is written: as element content, as an attribute value, or as
// an archive entry name (only the characters XML forbids are replaced).
enum class Mode { Content, Attribute, EntryName };

constexpr std::array<uint8_t, 256> make_classes(Mode mode) {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = kControl;
    t['\t'] = t['\n'] = t['\r'] = kPlain;
    if (mode != Mode::EntryName) {
        t['"'] = t['&'] = t['\''] = t['<'] = t['>'] = kEscape;
        // A parser turns a literal carriage return into a line feed, and in an
        // attribute value a tab, line feed or carriage return into a space:
        // written as references they read back as they were.
        t['\r'] = kReference;
        if (mode == Mode::Attribute) t['\t'] = t['\n'] = kReference;
    }
    t[0xEF] = kMaybeNonChar;
    return t;
}
constexpr std::array<uint8_t, 256> kContentClasses = make_classes(Mode::Content);
constexpr std::array<uint8_t, 256> kAttributeClasses = make_classes(Mode::Attribute);
constexpr std::array<uint8_t, 256> kNameClasses = make_classes(Mode::EntryName);

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

std::string_view entity(char c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '\t': return "&#9;";
        case '\n': return "&#10;";
        default: return "&#13;";
    }
}

void append_xml_text(std::string& out, std::string_view value, const std::array<uint8_t, 256>& classes) {
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end) {
        const char* run = p;
        while (p < end && classes[static_cast<unsigned char>(*p)] == kPlain) ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        switch (classes[static_cast<unsigned char>(*p)]) {
            case kEscape:
            case kReference:
                out.append(entity(*p));
                ++p;
                break;
            case kControl:
                out.append(kReplacementUtf8);
                ++p;
                break;
            default:  // 0xEF: U+FFFE and U+FFFF are replaced, other characters kept
                if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
                    (static_cast<unsigned char>(p[2]) == 0xBE || static_cast<unsigned char>(p[2]) == 0xBF)) {
                    out.append(kReplacementUtf8);
                    p += 3;
                } else {
                    out.push_back(*p++);
                }
                break;
        }
    }
}

bool is_rule_char(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == ':' || c == '_';
    }
    if (c < 0xAA) return false;
    return unicode::is_alphabetic(c) || unicode::is_decimal_number(c) || unicode::is_letter_number(c) ||
           unicode::is_other_number(c);
}

// A name without a colon whose characters all pass the writer's rule and
// that XML parsers of every edition take as a local name. Parsers that
// follow the older character classes (among them expat and Xerces) refuse in
// names the characters beyond the Basic Multilingual Plane, those of the
// compatibility area U+F900-U+FFFE, those with a compatibility decomposition
// (such as "Ⅻ" or "ª") and a number at the start, so those are refused here
// too: the name starts with an ASCII letter, "_" or an Alphabetic
// character.
bool is_writable_local_name(std::string_view name) noexcept {
    if (name.empty()) return false;
    size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        char32_t c = unicode::next_code_point(name, i);
        if (c == ':' || !is_rule_char(c)) return false;
        if (c >= 0x80 && (c >= 0xF900 || unicode::has_compatibility_decomposition(c))) return false;
        if (first) {
            if (!xml::chars::is_name_start(c)) return false;
            if (c >= 0x80 && !unicode::is_alphabetic(c)) return false;
        } else if (!xml::chars::is_name_char(c)) {
            return false;
        }
        first = false;
    }
    return true;
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view value) { append_xml_text(out, value, kContentClasses); }

void append_xml_attribute_value(std::string& out, std::string_view value) {
    append_xml_text(out, value, kAttributeClasses);
}

void append_xml_attribute(std::string& out, std::string_view key, std::string_view value) {
    out.push_back(' ');
    append_xml_attribute_value(out, key);
    out.append("=\"");
    append_xml_attribute_value(out, value);
    out.push_back('"');
}

std::string replace_non_xml_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_xml_text(out, text, kNameClasses);
    return out;
}

bool is_valid_xml_name(std::string_view text) noexcept {
    if (text.empty()) return false;
    size_t i = 0;
    while (i < text.size()) {
        if (!is_rule_char(unicode::next_code_point(text, i))) return false;
    }
    return true;
}

bool is_writable_element_name(std::string_view name) noexcept { return is_writable_local_name(name); }

bool is_writable_attribute_key(std::string_view key) noexcept {
    size_t colon = key.find(':');
    if (colon == std::string_view::npos) return key != "xmlns" && is_writable_local_name(key);
    std::string_view prefix = key.substr(0, colon);
    if (prefix != "opf" && prefix != "xml") return false;
    return is_writable_local_name(key.substr(colon + 1));
}

}  // namespace vellory
