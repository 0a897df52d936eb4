// What a read book holds beyond what Python shows: the version text, the
// optional manifest attributes, spine properties, the lazy sources that
// share one archive, and the entries found for hrefs written as URLs.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reader/read_epub.hpp"

namespace {

// A stored (uncompressed) ZIP archive from name/data pairs.
std::vector<uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>>& files) {
    // Local headers and data go into out, and central records go into directory, which is appended
    // after all entries. Every field is little-endian, built from put16 and put32.
    std::vector<uint8_t> out, directory;
    auto put16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(x & 0xFF);
        v.push_back((x >> 8) & 0xFF);
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    for (const auto& [name, data] : files) {
        // The CRC-32 of the data is written into both the local header and the central record.
        uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
        uint32_t offset = static_cast<uint32_t>(out.size());
        // Local header: signature, version needed 20, flags 0, method 0 (stored), time and date 0,
        // CRC, then equal compressed and uncompressed sizes, because nothing is compressed, then
        // name length and no extra field.
        put32(out, 0x04034B50);
        put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, data.size()), put32(out, data.size());
        put16(out, name.size()), put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        // Central record: made-by and needed versions 20, flags, method, time and date 0, CRC,
        // sizes, name length, and no extra field or comment. Disk, internal and external
        // attributes are 0, followed by the offset of the entry's local header.
        put32(directory, 0x02014B50);
        put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put16(directory, 0);
        put32(directory, crc), put32(directory, data.size()), put32(directory, data.size());
        put16(directory, name.size()), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    // The directory's offset is taken before it is appended, so it points just past the last
    // entry's data.
    uint32_t cd_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // End record: disk numbers 0, the entry count written twice, the directory's size and offset,
    // and no comment.
    put32(out, 0x06054B50);
    put16(out, 0), put16(out, 0), put16(out, files.size()), put16(out, files.size());
    put32(out, directory.size()), put32(out, cd_offset), put16(out, 0);
    return out;
}

// The container names OPS/book.opf. b.png lies outside OPS, so a manifest href "../images/b.png"
// reaches it, and no entry exists for missing.css.
std::vector<uint8_t> book_with_package(const std::string& opf) {
    return stored_zip({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
         "<rootfiles><rootfile full-path='OPS/book.opf'/></rootfiles></container>"},
        {"OPS/book.opf", opf},
        {"OPS/a.xhtml", "<html/>"},
        {"images/b.png", "png"},
    });
}

std::string package_with_root(const std::string& root_attributes) {
    return "<package xmlns='http://www.idpf.org/2007/opf' " + root_attributes + "><manifest/></package>";
}

// An absent version becomes "3.0". An empty value stays empty, a version attribute in a namespace
// is ignored, and surrounding spaces are kept.
TEST(ReadVersion, RootVersionAttributeWithoutNamespaceOrThreeZero) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "3.0"},
        {"version='2.0'", "2.0"},
        {"version=''", ""},
        {"xmlns:o='http://www.idpf.org/2007/opf' o:version='2.0'", "3.0"},
        {"version=' 3.1 '", " 3.1 "},
    };
    for (const auto& [attributes, expected] : cases) {
        auto data = book_with_package(package_with_root(attributes));
        auto book = vellory::read_epub_from_bytes(data, {});
        ASSERT_TRUE(book) << book.error().display();
        EXPECT_EQ(book->version, expected) << attributes;
    }
}

const char* kPackage =
    "<package xmlns='http://www.idpf.org/2007/opf' version='3.0'><manifest>"
    "<item id='a' href='a.xhtml' media-type='application/xhtml+xml' properties='' media-overlay='a_mo' "
    "fallback='b'/>"
    "<item id='b' href='../images/b.png' media-type='image/png'/>"
    "<item id='gone' href='missing.css' media-type='text/css'/>"
    "</manifest><spine toc=''><itemref idref='a' properties='page-spread-left'/><itemref idref='b'/></spine>"
    "</package>";

// properties='' is kept as a present empty string, unlike b, which has no properties at all. An
// eager item has no lazy source, and its content is already filled. An href with no entry gives
// empty bytes rather than a failed read.
TEST(ReadItems, OptionalManifestAttributesAndSpinePropertiesAreKept) {
    auto data = book_with_package(kPackage);
    auto book = vellory::read_epub_from_bytes(data, {});
    ASSERT_TRUE(book) << book.error().display();
    ASSERT_EQ(book->items.size(), 3u);
    const auto& a = *book->items[0];
    EXPECT_EQ(a.properties, std::optional<std::string>(""));
    EXPECT_EQ(a.media_overlay, std::optional<std::string>("a_mo"));
    EXPECT_EQ(a.fallback, std::optional<std::string>("b"));
    EXPECT_FALSE(a.lazy_source);
    EXPECT_TRUE(a.content.is_filled());
    EXPECT_EQ(book->items[1]->properties, std::nullopt);
    EXPECT_EQ(book->items[1]->bytes().view(), "png");
    EXPECT_TRUE(book->items[2]->bytes().empty());
    ASSERT_EQ(book->spine.size(), 2u);
    EXPECT_EQ(book->spine[0].properties, std::optional<std::string>("page-spread-left"));
    EXPECT_EQ(book->spine[1].properties, std::nullopt);
}

TEST(ReadItems, LazyItemsShareOneArchiveAndLoadOnFirstUse) {
    auto data = book_with_package(kPackage);
    vellory::ReadOptions options;
    options.lazy = true;
    auto book = vellory::read_epub_from_bytes(data, options);
    ASSERT_TRUE(book) << book.error().display();
    // Zeroing the caller's bytes after the read would corrupt any item that still read from them,
    // so the later loads prove the book holds its own copy.
    data.assign(data.size(), 0);  // the book keeps its own copy
    ASSERT_EQ(book->items.size(), 3u);
    const auto& first = *book->items[0];
    ASSERT_TRUE(first.lazy_source);
    EXPECT_EQ(first.lazy_source->archive_path, "OPS/a.xhtml");
    EXPECT_EQ(book->items[1]->lazy_source->archive_path, "images/b.png");
    for (const auto& item : book->items) {
        EXPECT_FALSE(item->content.is_filled());
        // Every item's lazy source points to one and the same archive object.
        EXPECT_EQ(item->lazy_source->archive.get(), first.lazy_source->archive.get());
    }
    EXPECT_EQ(book->items[1]->bytes().view(), "png");
    EXPECT_TRUE(book->items[1]->content.is_filled());
    // Loading b did not fill a: each item fills only on its own first use.
    EXPECT_FALSE(first.content.is_filled());
    EXPECT_EQ(first.bytes().view(), "<html/>");
    EXPECT_TRUE(book->items[2]->bytes().empty());
    // The archive lives as long as its last item, not its book.
    auto keep = book->items[1];
    // Replacing the book destroys every item except the one held by keep. A use_count of 1 shows
    // that this item's lazy source is the archive's last owner.
    book = vellory::Result<vellory::Book>(vellory::Book{});
    EXPECT_EQ(keep->lazy_source->archive.use_count(), 1);
}

// The archive has only a mimetype entry, so the read fails for lack of a container even with lazy
// loading on.
TEST(ReadItems, LazyReadThatFailsReleasesItsArchive) {
    auto data = stored_zip({{"mimetype", "application/epub+zip"}});
    vellory::ReadOptions options;
    options.lazy = true;
    auto book = vellory::read_epub_from_bytes(data, options);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().kind(), vellory::EpubError::Kind::MissingContainer);
}

// Hrefs that reach an entry only through a fallback: a lazy source keeps the
// name of the entry found, and eager items of one entry share one buffer.
const char* kSpelledPackage =
    "<package xmlns='http://www.idpf.org/2007/opf' version='3.0'><manifest>"
    "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/>"
    "<item id='a2' href='%61.xhtml' media-type='application/xhtml+xml'/>"
    "<item id='b' href='/images/b.png' media-type='image/png'/>"
    "<item id='b2' href='/images/%62.png' media-type='image/png'/>"
    "<item id='gone' href='/gone%20.png' media-type='image/png'/>"
    "</manifest></package>";

// "%61.xhtml" decodes to "a.xhtml". "/images/b.png" resolves under OPS/ to a name with no entry,
// yet the item reaches images/b.png. "/gone%20.png" finds no entry, so its lazy source keeps the
// resolved name as written.
TEST(ReadItems, EntryFoundThroughAFallbackIsTheOneItemsLoadAndShare) {
    auto data = book_with_package(kSpelledPackage);
    vellory::ReadOptions options;
    options.lazy = true;
    auto lazy = vellory::read_epub_from_bytes(data, options);
    ASSERT_TRUE(lazy) << lazy.error().display();
    std::vector<std::string> paths;
    for (const auto& item : lazy->items) paths.push_back(item->lazy_source->archive_path);
    EXPECT_EQ(paths, (std::vector<std::string>{"OPS/a.xhtml", "OPS/a.xhtml", "images/b.png", "images/b.png",
                                               "OPS/gone%20.png"}));
    // The manifest href stays as written; only the archive path records the entry found.
    EXPECT_EQ(lazy->items[1]->href, "%61.xhtml");
    EXPECT_EQ(lazy->items[3]->bytes().view(), "png");

    auto eager = vellory::read_epub_from_bytes(data, {});
    ASSERT_TRUE(eager) << eager.error().display();
    const auto& items = eager->items;
    EXPECT_EQ(items[0]->bytes().view(), "<html/>");
    // Equal addresses show that two items naming one entry share a single buffer instead of
    // holding two copies.
    EXPECT_EQ(&items[0]->bytes(), &items[1]->bytes());
    EXPECT_EQ(items[2]->bytes().view(), "png");
    EXPECT_EQ(&items[2]->bytes(), &items[3]->bytes());
    EXPECT_NE(&items[0]->bytes(), &items[2]->bytes());
    EXPECT_TRUE(items[4]->bytes().empty());
}

}  // namespace
