// resolve_href: pieces are kept as views of the two inputs on a small stack,
// and the result is built once at the end, sized exactly.
#include "reader/href.hpp"

#include <vector>

namespace vellory {
namespace {

template <typename Fn>
void for_each_piece(std::string_view text, Fn&& fn) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > start) fn(text.substr(start, slash - start));
        start = slash + 1;
    }
}

}  // namespace

std::string resolve_href(std::string_view base, std::string_view href) {
    std::vector<std::string_view> pieces;
    for_each_piece(base, [&](std::string_view p) { pieces.push_back(p); });
    for_each_piece(href, [&](std::string_view p) {
        if (p == ".") return;
        if (p == "..") {
            if (!pieces.empty()) pieces.pop_back();
            return;
        }
        pieces.push_back(p);
    });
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
