// Fuzz target: reading a whole publication from bytes.
//
// The first byte picks the read options (lazy, ignore the NCX, ignore the
// navigation document); the rest is the archive. After a successful read
// every item's content is touched (for lazy books this runs the loader),
// the table of contents and the metadata are walked, and the book is
// validated and converted to Markdown, as a user of a read book would.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "markdown/book_markdown.hpp"
#include "model/item_text.hpp"
#include "model/validate.hpp"
#include "reader/read_epub.hpp"

namespace {

size_t walk_toc(const std::vector<vellory::TocEntry>& toc) {
    size_t sum = 0;
    std::vector<const vellory::TocEntry*> stack;
    for (const auto& e : toc) stack.push_back(&e);
    while (!stack.empty()) {
        const vellory::TocEntry* e = stack.back();
        stack.pop_back();
        sum += e->title.size() + e->href.size();
        for (const auto& c : e->children) stack.push_back(&c);
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vellory::ReadOptions options;
    options.lazy = data[0] & 1;
    options.ignore_ncx = data[0] & 2;
    options.ignore_nav = data[0] & 4;
    auto book = vellory::read_epub_from_bytes(std::span<const uint8_t>(data + 1, size - 1), options);
    if (!book) return 0;
    size_t sum = 0;
    for (const auto& item : book->items) {
        sum += item->bytes().size();
        if (auto text = vellory::item_text(*item)) sum += text->size();
    }
    for (const auto& entry : book->spine) sum += book->item_with_id(entry.idref) != nullptr;
    sum += walk_toc(book->toc);
    vellory::Book copy;
    copy.toc = vellory::deep_copy(book->toc);
    sum += walk_toc(copy.toc);
    for (const auto& [ns, names] : book->metadata) {
        for (const auto& [name, list] : names) {
            for (const auto& entry : list) {
                sum += ns.size() + name.size() + entry.value.size();
                for (const auto& [key, value] : entry.attributes) sum += key.size() + value.size();
            }
        }
    }
    sum += vellory::validate_book(*book).size();
    sum += vellory::markdown::book_to_markdown(*book).size();
    return sum == static_cast<size_t>(-1);
}
