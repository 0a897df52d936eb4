/*
 * Keeps a book's items with two tables mapping id and href to an item's position in items;
 * assemble_book builds both from a full list, push_item extends them by one, and the lookups
 * return null for an absent key.
 */
#include "model/book.hpp"

namespace vellory {

const SharedItem* Book::shared_with_id(std::string_view id) const noexcept {
    auto it = id_index.find(id);
    return it == id_index.end() ? nullptr : &items[it->second];
}

const SharedItem* Book::shared_with_href(std::string_view href) const noexcept {
    auto it = href_index.find(href);
    return it == href_index.end() ? nullptr : &items[it->second];
}

const ItemData* Book::item_with_id(std::string_view id) const noexcept {
    const SharedItem* s = shared_with_id(id);
    return s ? s->get() : nullptr;
}

const ItemData* Book::item_with_href(std::string_view href) const noexcept {
    const SharedItem* s = shared_with_href(href);
    return s ? s->get() : nullptr;
}

Book assemble_book(MetadataStore metadata, std::vector<SharedItem> items, std::vector<SpineEntry> spine,
                   std::vector<TocEntry> toc, std::string version) {
    Book book;
    book.id_index.reserve(items.size());
    book.href_index.reserve(items.size());
    // insert_or_assign lets a later item with a repeated id or href take the key; the earlier item
    // stays in items, but no lookup reaches it.
    for (size_t p = 0; p < items.size(); ++p) {
        book.id_index.insert_or_assign(std::string_view(items[p]->id), p);
        book.href_index.insert_or_assign(std::string_view(items[p]->href), p);
    }
    book.items = std::move(items);
    book.spine = std::move(spine);
    book.toc = std::move(toc);
    book.version = std::move(version);
    book.metadata = std::move(metadata);
    return book;
}

void push_item(Book& book, SharedItem item) {
    // Read before push_back, so p is the position the new item gets, e.g. 3 in a book holding
    // three items.
    size_t p = book.items.size();
    book.id_index.insert_or_assign(std::string_view(item->id), p);
    book.href_index.insert_or_assign(std::string_view(item->href), p);
    book.items.push_back(std::move(item));
}

}  // namespace vellory
