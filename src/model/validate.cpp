// Rules, in order: required Dublin Core identifier, title, language; an empty
// spine, or spine idrefs that name no item; repeated item ids (one message per
// repeat, in item order); repeated hrefs likewise; no navigation item (type 4).
#include "model/validate.hpp"

#include <string_view>
#include <unordered_set>

namespace vellory {

std::vector<std::string> validate_book(const Book& book) {
    std::vector<std::string> issues;
    for (const char* name : {"identifier", "title", "language"})
        if (!first_dc_value(book.metadata, name)) issues.push_back(std::string("Missing required metadata: DC:") + name);

    if (book.spine.empty()) {
        issues.emplace_back("Spine is empty \u2014 at least one content document is required");
    } else {
        for (const SpineEntry& s : book.spine)
            if (!book.id_index.contains(s.idref))
                issues.push_back("Spine references item '" + s.idref + "' which is not in the manifest");
    }

    auto report_repeats = [&](auto field, const char* prefix) {
        std::unordered_set<std::string_view> seen;
        seen.reserve(book.items.size());
        for (const SharedItem& item : book.items) {
            const std::string& text = (*item).*field;
            if (!seen.insert(text).second) issues.push_back(prefix + text + "'");
        }
    };
    report_repeats(&ItemData::id, "Duplicate item ID: '");
    report_repeats(&ItemData::href, "Duplicate item href: '");

    bool has_nav = false;
    for (const SharedItem& item : book.items) has_nav = has_nav || item->item_type == ItemType::Navigation;
    if (!has_nav) issues.emplace_back("No navigation item (NCX or Nav document) found");
    return issues;
}

}  // namespace vellory
