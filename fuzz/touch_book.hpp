// Shared by the publication fuzz targets: read options from the first input
// byte, and a walk over everything a user of a read book can reach (item
// contents and texts, spine lookups, the table of contents and a deep copy of
// it, every metadata entry, validation and Markdown), returning a sum so the
// work cannot be optimised away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "markdown/book_markdown.hpp"
#include "model/item_text.hpp"
#include "model/validate.hpp"
#include "reader/read_epub.hpp"

namespace fuzzing {

inline vellory::ReadOptions options_from(uint8_t byte) {
    vellory::ReadOptions options;
    options.lazy = byte & 1;
    options.ignore_ncx = byte & 2;
    options.ignore_nav = byte & 4;
    return options;
}

inline size_t walk_toc(const std::vector<vellory::TocEntry>& toc) {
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

inline size_t touch_book(const vellory::Book& book) {
    size_t sum = 0;
    for (const auto& item : book.items) {
        sum += item->bytes().size();
        if (auto text = vellory::item_text(*item)) sum += text->size();
    }
    for (const auto& entry : book.spine) sum += book.item_with_id(entry.idref) != nullptr;
    sum += walk_toc(book.toc) + walk_toc(vellory::deep_copy(book.toc));
    for (const auto& [ns, names] : book.metadata) {
        for (const auto& [name, list] : names) {
            for (const auto& entry : list) {
                sum += ns.size() + name.size() + entry.value.size();
                for (const auto& [key, value] : entry.attributes) sum += key.size() + value.size();
            }
        }
    }
    sum += vellory::validate_book(book).size();
    sum += vellory::markdown::book_to_markdown(book).size();
    return sum;
}

}  // namespace fuzzing
