// The book value: what one EpubBook holds.
//
// Items are only ever appended. `id_index` and `href_index` map an item's id
// and href to the position of the last item carrying it (a later item takes
// the entry over; earlier ones stay reachable through `items` only). Their
// keys are views of the items' own texts, which never move or change while
// the book holds the item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/item.hpp"
#include "model/metadata.hpp"
#include "model/toc.hpp"

namespace vellory {

struct SpineEntry {
    std::string idref;
    std::optional<std::string> properties;  // none for entries set from Python
    bool linear = true;
};

using ItemIndex = std::unordered_map<std::string_view, size_t>;

struct Book {
    std::vector<SharedItem> items;
    std::vector<SpineEntry> spine;
    std::vector<TocEntry> toc;
    std::string version = "3.0";
    MetadataStore metadata;
    ItemIndex id_index;
    ItemIndex href_index;

    Book() = default;
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;
    Book(Book&&) noexcept = default;
    Book& operator=(Book&&) noexcept = default;

    const ItemData* item_with_id(std::string_view id) const noexcept;
    const ItemData* item_with_href(std::string_view href) const noexcept;
    // The shared record at an index position (for handing items to Python).
    const SharedItem* shared_with_id(std::string_view id) const noexcept;
    const SharedItem* shared_with_href(std::string_view href) const noexcept;
};

// A book from the reader's parts, with both indexes built.
Book assemble_book(MetadataStore metadata, std::vector<SharedItem> items, std::vector<SpineEntry> spine,
                   std::vector<TocEntry> toc, std::string version);

// Appends an item and points both indexes at it; nothing is checked.
void push_item(Book& book, SharedItem item);

}  // namespace vellory
