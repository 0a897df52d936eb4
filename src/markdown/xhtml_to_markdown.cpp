// XHTML to Markdown: the body slice and passes 2 to 4 (pass 1 is in
// markup_pass.cpp).
//
// Body slice: from just after the ">" that follows the first "<body" (ASCII
// case ignored; a longer name such as "<bodyx" matches too) to the start of
// the last "</body>"; a missing "<body", or one with no ">" after it, starts
// the slice at 0, and a missing "</body>" ends it at the end of the text.
// When the end is not after the start there is no text at all.
//
// Pass 2 rewrites each complete link marker ("[", U+0000, "HREF:", target,
// U+0000, link text, "]") into "[text](target)", the link text trimmed of
// White_Space, and writes a "!" just before such a link as "\!" so that the
// link does not read as an image, unless the "!" is escaped already: an odd
// number of backslashes written right before it, from text or references,
// escapes it, so it stays as it is (an even number, none included, gets one
// more). An incomplete marker passes as ordinary characters.
// Pass 3 folds whitespace: a run of White_Space other than line feeds
// becomes one space, and of directly consecutive line feeds at most two
// stay. Pass 4 trims White_Space from the end of every line and from both
// ends of the whole.
//
// Each pass is one sequential scan into a text reserved at its input's
// length (the working texts are kept between the documents of a book);
// runs that a pass leaves unchanged are found by vector searches and copied
// whole. The searches of pass 2 never rescan: a failed search for the
// closing U+0000 covers a stretch no later marker can start in, and the
// search for "]" is skipped once no "]" is left. The backslashes counted
// before a "!" are those of the run that this "!" ends, so each is counted
// once at most.
#include "markdown/xhtml_to_markdown.hpp"

#include <cstring>

#include "markdown/markup_pass.hpp"
#include "markdown/text_scan.hpp"

namespace vellory::markdown {
namespace {

size_t find_ascii_ci(std::string_view s, std::string_view lower, size_t from) noexcept {
    // `lower` starts with "<", which has no case, so memchr finds candidates.
    while (from < s.size()) {
        auto p = static_cast<const char*>(std::memchr(s.data() + from, lower[0], s.size() - from));
        if (!p) break;
        size_t at = static_cast<size_t>(p - s.data());
        if (starts_with_ascii_ci(s, at, lower)) return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

size_t rfind_ascii_ci(std::string_view s, std::string_view lower) noexcept {
    size_t end = s.size();
    while (end > 0) {
        auto p = static_cast<const char*>(memrchr(s.data(), lower[0], end));
        if (!p) break;
        size_t at = static_cast<size_t>(p - s.data());
        if (starts_with_ascii_ci(s, at, lower)) return at;
        end = at;
    }
    return std::string_view::npos;
}

std::string_view body_slice(std::string_view text, bool& empty) noexcept {
    size_t start = 0;
    size_t open = find_ascii_ci(text, "<body", 0);
    if (open != std::string_view::npos) {
        size_t gt = text.find('>', open);
        start = gt == std::string_view::npos ? 0 : gt + 1;
    }
    size_t end = rfind_ascii_ci(text, "</body>");
    if (end == std::string_view::npos) end = text.size();
    empty = end <= start;
    return empty ? std::string_view() : text.substr(start, end - start);
}

std::string_view trim(std::string_view s) noexcept {
    size_t begin = 0, end = s.size();
    while (begin < end) {
        size_t n = white_space_at(s, begin);
        if (!n) break;
        begin += n;
    }
    while (end > begin) {
        size_t n = white_space_before(s, end);
        if (!n) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// The number of backslashes directly before position `end` of `s`.
size_t backslashes_before(std::string_view s, size_t end) noexcept {
    size_t k = end;
    while (k > 0 && s[k - 1] == '\\') --k;
    return end - k;
}

void link_pass(std::string_view a, std::string& out) {
    out.clear();
    out.reserve(a.size());
    const char* base = a.data();
    const size_t n = a.size();
    auto last_bracket = static_cast<const char*>(memrchr(base, ']', n));
    size_t bracket_limit = last_bracket ? static_cast<size_t>(last_bracket - base) + 1 : 0;
    size_t i = 0;
    while (i < n) {
        auto open = static_cast<const char*>(std::memchr(base + i, '[', n - i));
        size_t at = open ? static_cast<size_t>(open - base) : n;
        out.append(base + i, at - i);
        if (at == n) break;
        i = at + 1;
        if (i >= n || a[i] != '\0') {
            out.push_back('[');
            continue;
        }
        size_t target = i + 1;
        auto nul = target < n ? static_cast<const char*>(std::memchr(base + target, '\0', n - target)) : nullptr;
        if (nul) {
            size_t text_begin = static_cast<size_t>(nul - base) + 1;
            std::string_view run = a.substr(target, text_begin - 1 - target);
            if (run.size() >= 5 && run.starts_with("HREF:") && text_begin < bracket_limit) {
                auto close = static_cast<const char*>(std::memchr(base + text_begin, ']', n - text_begin));
                size_t close_at = static_cast<size_t>(close - base);  // exists: text_begin < bracket_limit
                // "!" right before "[" would make the link an image, unless
                // an odd run of backslashes before it escapes it already.
                if (!out.empty() && out.back() == '!' && backslashes_before(out, out.size() - 1) % 2 == 0) {
                    out.back() = '\\';
                    out.push_back('!');
                }
                out.push_back('[');
                out.append(trim(a.substr(text_begin, close_at - text_begin)));
                out.append("](");
                out.append(run.substr(5));
                out.push_back(')');
                i = close_at + 1;
                continue;
            }
        }
        out.push_back('[');
    }
}

void fold_white_space_pass(std::string_view b, std::string& out) {
    out.clear();
    out.reserve(b.size());
    unsigned line_feeds = 0;
    bool in_space = false;
    size_t i = 0;
    const size_t n = b.size();
    while (i < n) {
        char c = b[i];
        if (c == '\n') {
            if (++line_feeds <= 2) out.push_back('\n');
            in_space = false;
            ++i;
            continue;
        }
        if (size_t ws = white_space_at(b, i)) {
            if (!in_space) {
                out.push_back(' ');
                in_space = true;
            }
            line_feeds = 0;
            // The rest of a run of blanks changes nothing; skip it at once.
            i = skip_ascii_blanks(b, i + ws);
            continue;
        }
        // From a character that is not whitespace up to the next fold event
        // the text passes unchanged; a single space in it leaves the fold
        // in a run of whitespace.
        size_t j = find_fold_event(b, i + 1);
        out.append(b.data() + i, j - i);
        line_feeds = 0;
        in_space = b[j - 1] == ' ';
        i = j;
    }
}

// Appends to `out`; the final trim never reaches into what `out` held before.
void trim_lines_pass(std::string_view c, std::string& out) {
    const size_t base = out.size();
    out.reserve(base + c.size());
    // Leading whitespace of the whole goes first; it never survives the final trim.
    size_t i = 0;
    while (i < c.size()) {
        size_t ws = white_space_at(c, i);
        if (!ws) break;
        i += ws;
    }
    while (i <= c.size()) {
        auto nl = static_cast<const char*>(std::memchr(c.data() + i, '\n', c.size() - i));
        size_t end = nl ? static_cast<size_t>(nl - c.data()) : c.size();
        size_t kept = end;
        while (kept > i) {
            size_t ws = white_space_before(c, kept);
            if (!ws) break;
            kept -= ws;
        }
        out.append(c.data() + i, kept - i);
        if (!nl) break;
        out.push_back('\n');
        i = end + 1;
    }
    size_t keep = out.size();
    while (keep > base) {
        size_t ws = white_space_before(out, keep);
        if (!ws) break;
        keep -= ws;
    }
    out.resize(keep);
}

}  // namespace

size_t append_xhtml_markdown(std::string_view text, std::string& out, MarkdownScratch& scratch) {
    bool empty = false;
    std::string_view body = body_slice(text, empty);
    if (empty) return 0;
    size_t before = out.size();
    markup_pass(body, scratch.first);
    link_pass(scratch.first, scratch.second);
    fold_white_space_pass(scratch.second, scratch.first);
    trim_lines_pass(scratch.first, out);
    return out.size() - before;
}

std::string xhtml_to_markdown(std::string_view text) {
    MarkdownScratch scratch;
    std::string result;
    append_xhtml_markdown(text, result, scratch);
    return result;
}

}  // namespace vellory::markdown
