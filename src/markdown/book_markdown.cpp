// Book to Markdown.
//
// Header: "# " title "\n\n**" author "**\n\n---\n\n", with the first
// Dublin Core title ("Untitled" when there is none) and the first creator
// ("Unknown"), both written raw; an empty value is a value. Every document
// item (item type 9) is loaded first, so a lazily read book ends up with all
// its documents in memory, and the output is reserved at 256 bytes plus
// their lengths. Spine entries then name documents through a map of id to
// document item in which a later item with the same id wins; an entry that
// names no document, or whose document converts to nothing, adds nothing,
// so separators stand only between non-empty chapters. The linear flag
// plays no part, and a document listed twice is written twice. Nothing is
// added at the end: the text ends with the last chapter or the header.
#include "markdown/book_markdown.hpp"


#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "base/huge_pages.hpp"
#include "markdown/xhtml_to_markdown.hpp"
#include "model/metadata.hpp"
#include "unicode/utf8.hpp"

namespace vellory::markdown {
namespace {

// Reserves the output, on huge pages when it is large.
void reserve_output(std::string& out, size_t n) {
    out.reserve(n);
    advise_huge_pages(out.data(), n);
}

}  // namespace

std::string book_to_markdown(const Book& book) {
    size_t reserve = 256;
    size_t documents = 0;
    for (const SharedItem& item : book.items) {
        if (item->item_type != ItemType::Document) continue;
        reserve += item->bytes().size();
        ++documents;
    }

    std::string out;
    reserve_output(out, reserve);
    out.append("# ");
    out.append(first_dc_value(book.metadata, "title").value_or("Untitled"));
    out.append("\n\n**");
    out.append(first_dc_value(book.metadata, "creator").value_or("Unknown"));
    out.append("**\n\n---\n\n");

    std::unordered_map<std::string_view, const ItemData*> by_id;
    by_id.reserve(documents);
    for (const SharedItem& item : book.items)
        if (item->item_type == ItemType::Document) by_id.insert_or_assign(item->id, item.get());

    // Each chapter goes straight into the output behind its separator; a
    // chapter that converts to nothing takes its separator back out.
    constexpr std::string_view kSeparator = "\n\n---\n\n";
    bool first_chapter = true;
    std::string decoded;
    MarkdownScratch scratch;
    for (const SpineEntry& entry : book.spine) {
        auto found = by_id.find(entry.idref);
        if (found == by_id.end()) continue;
        std::string_view bytes = found->second->bytes().view();
        std::string_view text = bytes;
        if (!unicode::is_valid_utf8(bytes)) {
            decoded = unicode::decode_utf8_lossy(bytes);
            text = decoded;
        }
        size_t mark = out.size();
        if (!first_chapter) out.append(kSeparator);
        if (append_xhtml_markdown(text, out, scratch) == 0) {
            out.resize(mark);
            continue;
        }
        first_chapter = false;
    }
    return out;
}

}  // namespace vellory::markdown
