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
// ("<a href=\"x\"/>") writes its marker and "]" at once. Likewise an empty
// h1-h6, "blockquote" or "li" element ("<h2 id=\"a\"/>", "<li />": the tag's
// text ends in "/", trailing white space aside) writes what its opening and
// closing tags would with nothing between, so no heading or marker stays
// open after it.
//
// Block lines. The text after a block marker ("#" run, "> ", "- ") starts on
// the marker's line: white space and the line breaks of block tags between
// the marker and the first other character are taken out, so pretty-printed
// markup ("<li>\n  <p>One</p>") gives "- One". Inside a heading, line feeds
// of the text and "<br>" become spaces, so the heading is one line.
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

// The target of an opening "a" tag: the text after its first "href="
// directly followed by a quote, up to the matching quote. Returns false when
// the tag has no such attribute or the quote is never closed.
bool find_link_target(std::string_view tag, std::string_view& target) noexcept {
    for (size_t i = 0; i + 6 <= tag.size(); ++i) {
        if (!starts_with_ascii_ci(tag, i, "href=")) continue;
        char quote = tag[i + 5];
        if (quote != '"' && quote != '\'') continue;
        size_t close = tag.find(quote, i + 6);
        if (close == std::string_view::npos) return false;
        target = tag.substr(i + 6, close - i - 6);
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

// Pass 1's output, with the two rules that keep a block's text on the line
// of its Markdown marker.
//
// Marker line. After a block marker ("#" run and space, "> ", "- ") the
// marker is open until the first character other than white space. White
// space of the text and the line breaks that block tags write of their own
// ("<li>\n  <p>One") are written meanwhile as before, and taken out again
// when that character arrives, leaving the markers written meanwhile side
// by side on one line ("<li><blockquote>x" gives "- > x"). Because nothing is
// taken out before text comes, a marker whose element ends with no text
// keeps its output as it was: the closing tag of a heading, quote or item
// closes the marker and leaves what has been written, and so does a "<br>",
// which asks for the line break. What is taken out was written after the
// marker and is removed once, so the pass stays linear.
//
// Heading line. From an opening h1-h6 tag to a closing one (or to the end of
// an empty element's tag), line feeds of the text and "<br>" are written as
// spaces, so that the heading stays on its line; the whitespace fold makes
// one space of the run.
class MarkupWriter {
public:
    explicit MarkupWriter(std::string& out) : out_(out) {}

    // Whether text goes out unchanged: no marker open and no heading.
    bool plain() const noexcept { return !marker_open_ && !in_heading_; }

    std::string& out() noexcept { return out_; }

    // Text between tags, or what an entity reference stands for.
    void text(std::string_view run) {
        if (marker_open_) {
            size_t k = 0;
            while (k < run.size()) {
                size_t ws = white_space_at(run, k);
                if (!ws) break;
                k += ws;
            }
            if (k > 0) {
                put_text(run.substr(0, k));
                loose_ = true;
            }
            if (k == run.size()) return;
            settle();
            run.remove_prefix(k);
        }
        put_text(run);
    }

    // Inline marks, link markers and the rule of "hr": never white space.
    void mark(std::string_view s) {
        if (marker_open_) settle();
        out_.append(s);
    }

    // The line break an opening block tag writes before itself.
    void block_start() {
        size_t before = out_.size();
        ensure_trailing_newline(out_);
        if (marker_open_ && out_.size() != before) loose_ = true;
    }

    // The blank line a closing "p" or "div" writes.
    void block_end() {
        out_.append("\n\n");
        if (marker_open_) loose_ = true;
    }

    // A block marker, after its block's line break.
    void open_marker(std::string_view marker) {
        block_start();
        if (!marker_open_) {
            marker_open_ = true;
            loose_ = false;
            marker_start_ = out_.size();
            markers_.clear();
        }
        markers_.append(marker);
        out_.append(marker);
    }

    // The closing tag of a heading, quote or item.
    void close_marked(std::string_view s) {
        marker_open_ = false;
        out_.append(s);
    }

    void line_break() {
        if (in_heading_) {
            text(" ");
            return;
        }
        marker_open_ = false;
        out_.push_back('\n');
    }

    void set_heading(bool in_heading) noexcept { in_heading_ = in_heading; }

private:
    void put_text(std::string_view run) {
        if (!in_heading_) {
            out_.append(run);
            return;
        }
        while (!run.empty()) {
            auto nl = static_cast<const char*>(std::memchr(run.data(), '\n', run.size()));
            size_t end = nl ? static_cast<size_t>(nl - run.data()) : run.size();
            out_.append(run.data(), end);
            if (!nl) break;
            out_.push_back(' ');
            run.remove_prefix(end + 1);
        }
    }

    // The first character other than white space after an open marker:
    // what was written after the marker, other than markers, goes.
    void settle() {
        if (loose_) {
            out_.resize(marker_start_);
            out_.append(markers_);
        }
        marker_open_ = false;
    }

    std::string& out_;
    bool in_heading_ = false;
    bool marker_open_ = false;
    bool loose_ = false;       // something other than markers written since the marker
    size_t marker_start_ = 0;  // where the first open marker begins in `out_`
    std::string markers_;      // the open markers, in order
};

// Handles the "<" at `lt`; returns the position where scanning resumes.
size_t scan_tag(std::string_view in, size_t lt, MarkupWriter& w, std::string& name, size_t& open_links) {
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
    // The end of a heading, quote or item: its closing tag, or its own tag
    // when the element is empty ("<h2 id=\"a\"/>").
    auto ends_here = [&] { return closing || is_self_closing(tag); };
    std::string_view bare = closing ? std::string_view(name).substr(1) : std::string_view(name);

    if (bare == "p" || bare == "div") {
        if (closing) w.block_end();
        else w.block_start();
    } else if (bare.size() == 2 && bare[0] == 'h' && bare[1] >= '1' && bare[1] <= '6') {
        // Left open, an empty heading's line would take in the blocks after it.
        if (!closing) {
            constexpr std::string_view hashes = "###### ";
            w.open_marker(hashes.substr(static_cast<size_t>('6' - bare[1])));
            w.set_heading(true);
        }
        if (ends_here()) {
            w.set_heading(false);
            w.close_marked("\n\n");
        }
    } else if (bare == "blockquote") {
        if (!closing) w.open_marker("> ");
        if (ends_here()) w.close_marked("\n\n");
    } else if (bare == "li") {
        if (!closing) w.open_marker("- ");
        if (ends_here()) w.close_marked("\n");
    } else if (bare == "br") {
        w.line_break();
    } else if (bare == "hr") {
        w.block_start();
        w.mark("---\n\n");
    } else if (bare == "b" || bare == "strong") {
        w.mark("**");
    } else if (bare == "i" || bare == "em") {
        w.mark("*");
    } else if (bare == "a") {
        std::string_view target;
        if (!closing) {
            if (find_link_target(tag, target)) {
                w.mark(std::string_view("[\0HREF:", 7));
                w.out().append(target);
                w.out().push_back('\0');
                // An empty element ("<a href=\"x\"/>") closes its link at once;
                // left open it would swallow the text up to the next "]".
                if (is_self_closing(tag)) w.out().push_back(']');
                else ++open_links;
            }
        } else if (open_links > 0) {
            w.mark("]");
            --open_links;
        }
    }
    return resume;
}

}  // namespace

void markup_pass(std::string_view body, std::string& out) {
    out.clear();
    out.reserve(body.size());
    MarkupWriter w(out);
    std::string name;
    name.reserve(kLongestTagName + 4);
    std::string entity;  // an entity's text on its way through the writer
    size_t open_links = 0;
    size_t i = 0;
    const size_t n = body.size();
    while (i < n) {
        size_t j = find_markup(body, i);
        w.text(body.substr(i, j - i));
        if (j == n) break;
        if (body[j] == '<') {
            i = scan_tag(body, j, w, name, open_links);
        } else if (w.plain()) {
            i = scan_entity(body, j, out);
        } else {
            entity.clear();
            i = scan_entity(body, j, entity);
            w.text(entity);
        }
    }
}

}  // namespace vellory::markdown
