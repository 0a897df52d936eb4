// resolve_href: pieces are kept as views of the two inputs on a small stack,
// and the result is built once at the end, sized exactly.
#include "reader/href.hpp"

#include <vector>

#include "unicode/utf8.hpp"

namespace vellory {
namespace {

template <typename Fn>
void for_each_piece(std::string_view text, Fn&& fn) {
    size_t start = 0;
    // Using <= lets the final piece after the last slash be visited; once start equals size, find
    // gives npos, no piece is emitted and start passes the end. The slash > start test drops the
    // empty pieces of "a//b" and of a leading or trailing "/".
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > start) fn(text.substr(start, slash - start));
        start = slash + 1;
    }
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends `piece` decoded to `out` when the decoding is acceptable as a
// piece of an entry name, else the piece as written.
void append_decoded_piece(std::string& out, std::string_view piece) {
    size_t start = out.size();
    bool decoded_any = false;
    for (size_t i = 0; i < piece.size(); ++i) {
        // The bound i + 2 < size makes sure both digits exist: in "a%2", at i = 1 the test 3 < 3
        // fails and "%" is copied as is.
        int hi = piece[i] == '%' && i + 2 < piece.size() ? hex_value(piece[i + 1]) : -1;
        int lo = hi >= 0 ? hex_value(piece[i + 2]) : -1;
        if (lo < 0) {
            out.push_back(piece[i]);
            continue;
        }
        char byte = static_cast<char>(hi * 16 + lo);
        // A decoded "/" or NUL would change how the path splits, so out is cut back to where this
        // piece began and the piece is written undecoded.
        if (byte == '/' || byte == '\0') {
            out.resize(start);
            out.append(piece);
            return;
        }
        out.push_back(byte);
        decoded_any = true;
        i += 2;
    }
    if (!decoded_any) return;
    std::string_view result = std::string_view(out).substr(start);
    // The check covers only this piece's bytes: "%2E%2E" decodes to "..", so it is restored as
    // written and cannot climb.
    if (result == "." || result == ".." || !unicode::is_valid_utf8(result)) {
        out.resize(start);
        out.append(piece);
    }
}

}  // namespace

std::string decode_percent_pieces(std::string_view path) {
    std::string out;
    if (path.find('%') == std::string_view::npos) return std::string(path);
    out.reserve(path.size());
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string_view::npos ? path.size() : slash;
        append_decoded_piece(out, path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        out.push_back('/');
        start = slash + 1;
    }
    return out;
}

std::string resolve_href(std::string_view base, std::string_view href) {
    std::vector<std::string_view> pieces;
    for_each_piece(base, [&](std::string_view p) { pieces.push_back(p); });
    for_each_piece(href, [&](std::string_view p) {
        if (p == ".") return;
        if (p == "..") {
            // A ".." with nothing kept is dropped, so "../../x" under an empty base gives "x".
            if (!pieces.empty()) pieces.pop_back();
            return;
        }
        pieces.push_back(p);
    });
    // One "/" goes between each pair of pieces. For "OEBPS", "text" and "c.xhtml" that is 5 + 4 +
    // 7 + 2 = 18 bytes, so the string is built without regrowing.
    size_t length = pieces.empty() ? 0 : pieces.size() - 1;
    for (std::string_view p : pieces) length += p.size();
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.push_back('/');
        out.append(pieces[i]);
    }
    return out;
}

}  // namespace vellory
