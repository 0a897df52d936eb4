#include "model/item_text.hpp"

#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

namespace vellory {

std::string strip_markup(std::string_view bytes) {
    std::string decoded;
    std::string_view text = bytes;
    if (!unicode::is_valid_utf8(bytes)) {
        decoded = unicode::decode_utf8_lossy(bytes);
        text = decoded;
    }
    std::string out;
    out.reserve(text.size());
    bool in_tag = false;
    bool pending_space = false;  // a white-space run seen since the last kept character
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        char32_t cp = unicode::next_code_point(text, i);
        if (cp == '<') {
            in_tag = true;
            continue;
        }
        if (cp == '>') {
            in_tag = false;
            continue;
        }
        if (in_tag) continue;
        if (unicode::is_white_space(cp)) {
            pending_space = true;
            continue;
        }
        // Collapse the run into one space; a run before the first kept
        // character is leading white space and is dropped.
        if (pending_space && !out.empty()) out.push_back(' ');
        pending_space = false;
        out.append(text.data() + start, i - start);
    }
    return out;
}

std::optional<std::string> item_text(const ItemData& item) {
    if (item.item_type != ItemType::Document && item.item_type != ItemType::Navigation) return std::nullopt;
    return strip_markup(item.bytes().view());
}

}  // namespace vellory
