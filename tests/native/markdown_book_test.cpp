// Book to Markdown on native books: the header, which spine entries become
// chapters, the separators between them, and the loading of every document
// item of a lazily read book through its content cell.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "markdown/book_markdown.hpp"
#include "model/metadata.hpp"

using namespace vellory;
using markdown::book_to_markdown;

namespace {

ByteBuffer bytes_of(std::string_view s) {
    // The characters of s are handed to ByteBuffer::copy_of as a span of unsigned bytes.
    return ByteBuffer::copy_of({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

// Each item gets the href id + ".xhtml" and the XHTML media type, with its content already filled.
void add(Book& book, std::string id, std::string_view content, ItemType type = ItemType::Document) {
    std::string href = id + ".xhtml";
    push_item(book, new_item_data(std::move(id), std::move(href), "application/xhtml+xml", type, bytes_of(content)));
}

void spine(Book& book, std::initializer_list<std::string_view> ids) {
    // Every entry added here is linear and leaves its second field empty.
    for (auto id : ids) book.spine.push_back({std::string(id), std::nullopt, true});
}

// An archive that serves "<p>path</p>" for every path and counts the loads.
class CountingArchive : public ArchiveBuffer {
public:
    // The counter is mutable so that the const load_entry can raise it.
    mutable std::atomic<int> loads{0};
    ByteBuffer load_entry(std::string_view path) const override {
        ++loads;
        return bytes_of("<p>" + std::string(path) + "</p>");
    }
};

}  // namespace

TEST(BookMarkdownHeader, TitleAndFirstCreatorRawWithDefaults) {
    Book empty;
    EXPECT_EQ(book_to_markdown(empty), "# Untitled\n\n**Unknown**\n\n---\n\n");

    Book book;
    set_dc_metadata(book.metadata, "title", "*T* #1", {});
    append_metadata_entry(book.metadata, "DC", "creator", "A", {});
    append_metadata_entry(book.metadata, "DC", "creator", "B", {});
    // The title is output as written, markers and "#" included, and only the first DC creator is
    // shown.
    EXPECT_EQ(book_to_markdown(book), "# *T* #1\n\n**A**\n\n---\n\n");

    Book blank;
    set_dc_metadata(blank.metadata, "title", "", {});
    // An empty title stays an empty heading instead of becoming "Untitled". A creator filed under
    // the lower-case "dc" key is not found, so "Unknown" is shown.
    append_metadata_entry(blank.metadata, "dc", "creator", "wrong key", {});
    EXPECT_EQ(book_to_markdown(blank), "# \n\n**Unknown**\n\n---\n\n");
}

TEST(BookMarkdownChapters, SeparatorsOnlyBetweenNonEmptyDocuments) {
    Book book;
    set_dc_metadata(book.metadata, "title", "T", {});
    add(book, "cover", "<body><img src=\"c.jpg\"/></body>");
    add(book, "c1", "<body><p>One</p></body>");
    add(book, "img", "<p>not a document</p>", ItemType::Image);
    add(book, "nav", "<p>navigation</p>", ItemType::Navigation);
    add(book, "c2", "<p>Two</p>");
    spine(book, {"cover", "missing", "c1", "img", "nav", "c1", "c2"});
    book.spine[2].linear = false;
    // In this trace the cover gives no text, so it adds no separator, and the unknown id "missing"
    // is skipped. The non-linear c1 is still converted. The image and navigation items are not
    // documents, so they are skipped. The second c1 and c2 follow, giving One, One, Two.
    EXPECT_EQ(book_to_markdown(book), "# T\n\n**Unknown**\n\n---\n\nOne\n\n---\n\nOne\n\n---\n\nTwo");
}

TEST(BookMarkdownChapters, LaterDocumentWithSameIdWinsAndBadUtf8IsReplaced) {
    Book book;
    add(book, "c", "<p>first</p>");
    add(book, "c", "<p>second \xFF</p>");
    add(book, "c", "<p>an image with the id</p>", ItemType::Image);
    spine(book, {"c"});
    // The second document with the id replaces the first, and the image with the same id does not
    // displace it. The byte 0xFF becomes U+FFFD.
    EXPECT_EQ(book_to_markdown(book), "# Untitled\n\n**Unknown**\n\n---\n\nsecond \xEF\xBF\xBD");
}

TEST(BookMarkdownLazy, LoadsEveryDocumentItemOnce) {
    auto archive = std::make_shared<CountingArchive>();
    Book book;
    for (std::string id : {"in-spine", "not-in-spine", "style"}) {
        auto item = std::make_shared<ItemData>();
        item->id = id;
        item->href = id;
        item->item_type = id == "style" ? ItemType::StyleSheet : ItemType::Document;
        item->lazy_source = LazySource{"EPUB/" + id, archive};
        push_item(book, std::move(item));
    }
    spine(book, {"in-spine"});
    EXPECT_EQ(book_to_markdown(book), "# Untitled\n\n**Unknown**\n\n---\n\nEPUB/in-spine");
    // Both document items are loaded, the one outside the spine too, while the stylesheet is not.
    // The output is the served paragraph's text, the entry path.
    EXPECT_EQ(archive->loads.load(), 2);
    EXPECT_TRUE(book.items[1]->content.is_filled());
    // Item 1 is the document outside the spine, and item 2 is the stylesheet.
    EXPECT_FALSE(book.items[2]->content.is_filled());
    book_to_markdown(book);
    // A second conversion reads the filled content cells and loads nothing more.
    EXPECT_EQ(archive->loads.load(), 2);
}
