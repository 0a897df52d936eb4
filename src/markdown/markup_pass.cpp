// Pass 1 of the Markdown conversion: entities and tags, in one scan.
//
// Entities. After "&" a name is read up to ";" (consumed). Only such a name,
// shorter than 11 bytes, is a reference: "&;" stays "&;", the names of a
// small table become their characters, "#digits", "#+digits", "#xhex" and
// "#x+hex" become the code point they name when it is a Unicode scalar value
// (U+0000 included) and nothing otherwise, and any other name is kept as
// "&name;". A name that reaches 11 bytes, meets whitespace, "<" or "&", or
// runs into the end of the text is no reference: the "&" is written as it
// stands and scanning resumes right after it, so plain text such as
// "AT&T" or "Tom & Jerry" passes unharmed.
//
// Tags. "<" starts a tag that runs to the next ">" (or the end of the text);
// entities inside are not decoded. Its name is the text before the first
// whitespace, under the full Unicode lower-case mapping, with a final "/"
// dropped so that "<br/>" counts like "<br />"; a leading "/" makes it a
// closing tag. Names outside the table write nothing, and the text between
// tags passes whatever the element. An opening "a" writes a link marker when
// its first "href=" directly followed by a quote has a matching closing
// quote; a closing "a" writes "]" only while such a marker is open, so
// anchors without a link leave their text alone, and an empty "a" element
// ("<a href=\"x\"/>") writes its marker and "]" at once.
//
// Cost: the scan touches each byte a bounded number of times; names are
// collected into a small scratch text capped at a few bytes.
#include "markdown/markup_pass.hpp"

#include <cstdint>
#include <cstring>

#include "markdown/text_scan.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

namespace vellory::markdown {
namespace {

// A name that reaches this many bytes is no reference.
constexpr size_t kEntityNameLimit = 11;
// Longest tag name that can match the table: "/blockquote/".
constexpr size_t kLongestTagName = 12;

struct NamedEntity {
    std::string_view name;
    std::string_view text;
};

constexpr NamedEntity kNamedEntities[] = {
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"#160", " "},
    {"mdash", "\u2014"},
    {"#8212", "\u2014"},
    {"ndash", "\u2013"},
    {"#8211", "\u2013"},
    {"lsquo", "\u2018"},
    {"#8216", "\u2018"},
    {"rsquo", "\u2019"},
    {"#8217", "\u2019"},
    {"ldquo", "\u201C"},
    {"#8220", "\u201C"},
    {"rdquo", "\u201D"},
    {"#8221", "\u201D"},
    {"hellip", "\u2026"},
    {"#8230", "\u2026"},
};

int digit_value(char c, bool hex) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the character of a numeric reference ("#..." without "&" and ";"),
// or nothing when it does not name a Unicode scalar value.
void append_numeric_reference(std::string_view name, std::string& out) {
    size_t i = 1;
    bool hex = name.size() > 1 && name[1] == 'x';
    if (hex) ++i;
    if (i < name.size() && name[i] == '+') ++i;
    if (i == name.size()) return;
    uint64_t value = 0;
    uint32_t base = hex ? 16 : 10;
    for (; i < name.size(); ++i) {
        int d = digit_value(name[i], hex);
        if (d < 0) return;
        value = value * base + static_cast<uint32_t>(d);
        if (value > UINT32_MAX) return;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return;
    unicode::append_utf8(out, static_cast<char32_t>(value));
}

void append_reference(std::string_view name, std::string& out) {
    if (name.empty()) {
        out.append("&;");
        return;
    }
    for (const NamedEntity& e : kNamedEntities) {
        if (e.name == name) {
            out.append(e.text);
            return;
        }
    }
    if (name[0] == '#') {
        append_numeric_reference(name, out);
        return;
    }
    out.push_back('&');
    out.append(name);
    out.push_back(';');
}

// Handles the "&" at `amp`; returns the position where scanning resumes.
size_t scan_entity(std::string_view in, size_t amp, std::string& out) {
    size_t begin = amp + 1;
    size_t k = begin;
    while (k < in.size()) {
        char c = in[k];
        if (c == ';') {
            append_reference(in.substr(begin, k - begin), out);
            return k + 1;
        }
        if (c == '<' || c == '&' || white_space_at(in, k)) break;
        k += code_point_length(in, k);
        if (k - begin >= kEntityNameLimit) break;
    }
    out.push_back('&');
    return begin;
}

// Writes the link marker of an opening "a" tag when it carries an href.
bool append_link_marker(std::string_view tag, std::string& out) {
    for (size_t i = 0; i + 6 <= tag.size(); ++i) {
        if (!starts_with_ascii_ci(tag, i, "href=")) continue;
        char quote = tag[i + 5];
        if (quote != '"' && quote != '\'') continue;
        size_t close = tag.find(quote, i + 6);
        if (close == std::string_view::npos) return false;
        out.push_back('[');
        out.push_back('\0');
        out.append("HREF:");
        out.append(tag.substr(i + 6, close - i - 6));
        out.push_back('\0');
        return true;
    }
    return false;
}

// Fills `name` with the lower-cased tag name (before the first whitespace)
// and returns true, or returns false when it is empty or too long to match.
bool read_tag_name(std::string_view tag, std::string& name) {
    name.clear();
    size_t i = 0;
    while (i < tag.size()) {
        auto b = static_cast<unsigned char>(tag[i]);
        if (b < 0x80) {
            if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) break;
            name.push_back(ascii_lower(static_cast<char>(b)));
            ++i;
        } else {
            if (white_space_at(tag, i)) break;
            // A stray continuation byte or a sequence cut short by the end of
            // the text cannot come from valid input; such a name matches nothing.
            if (b < 0xC0 || code_point_length(tag, i) != sequence_length(b)) return false;
            unicode::append_lower(name, unicode::next_code_point(tag, i));
        }
        if (name.size() > kLongestTagName) return false;
    }
    if (!name.empty() && name.back() == '/') name.pop_back();
    return !name.empty();
}

// Whether the tag text ends in "/" (trailing whitespace aside): an empty element.
bool is_self_closing(std::string_view tag) noexcept {
    size_t end = tag.size();
    while (end > 0) {
        size_t ws = white_space_before(tag, end);
        if (!ws) break;
        end -= ws;
    }
    return end > 0 && tag[end - 1] == '/';
}

// Handles the "<" at `lt`; returns the position where scanning resumes.
size_t scan_tag(std::string_view in, size_t lt, std::string& out, std::string& name, size_t& open_links) {
    size_t begin = lt + 1;
    size_t end = in.size();
    size_t resume = end;
    if (begin < in.size()) {
        if (const void* gt = std::memchr(in.data() + begin, '>', in.size() - begin)) {
            end = static_cast<size_t>(static_cast<const char*>(gt) - in.data());
            resume = end + 1;
        }
    } else {
        begin = end;
    }
    std::string_view tag = in.substr(begin, end - begin);
    if (!read_tag_name(tag, name)) return resume;

    bool closing = name[0] == '/';
    std::string_view bare = closing ? std::string_view(name).substr(1) : std::string_view(name);
    auto block_end = [&] { out.append("\n\n"); };

    if (bare == "p" || bare == "div") {
        if (closing) block_end();
        else ensure_trailing_newline(out);
    } else if (bare.size() == 2 && bare[0] == 'h' && bare[1] >= '1' && bare[1] <= '6') {
        if (closing) {
            block_end();
        } else {
            ensure_trailing_newline(out);
            out.append(static_cast<size_t>(bare[1] - '0'), '#');
            out.push_back(' ');
        }
    } else if (bare == "blockquote") {
        if (closing) {
            block_end();
        } else {
            ensure_trailing_newline(out);
            out.append("> ");
        }
    } else if (bare == "li") {
        if (closing) {
            out.push_back('\n');
        } else {
            ensure_trailing_newline(out);
            out.append("- ");
        }
    } else if (bare == "br") {
        out.push_back('\n');
    } else if (bare == "hr") {
        ensure_trailing_newline(out);
        out.append("---\n\n");
    } else if (bare == "b" || bare == "strong") {
        out.append("**");
    } else if (bare == "i" || bare == "em") {
        out.push_back('*');
    } else if (bare == "a") {
        if (!closing) {
            if (append_link_marker(tag, out)) {
                // An empty element ("<a href=\"x\"/>") closes its link at once;
                // left open it would swallow the text up to the next "]".
                if (is_self_closing(tag)) out.push_back(']');
                else ++open_links;
            }
        } else if (open_links > 0) {
            out.push_back(']');
            --open_links;
        }
    }
    return resume;
}

}  // namespace

void markup_pass(std::string_view body, std::string& out) {
    out.clear();
    out.reserve(body.size());
    std::string name;
    name.reserve(kLongestTagName + 4);
    size_t open_links = 0;
    size_t i = 0;
    const size_t n = body.size();
    while (i < n) {
        size_t j = find_markup(body, i);
        out.append(body.data() + i, j - i);
        if (j == n) break;
        i = body[j] == '&' ? scan_entity(body, j, out) : scan_tag(body, j, out, name, open_links);
    }
}

}  // namespace vellory::markdown
