// Whole-book writes that need native code: the entry data limit lowered so
// that a large book of incompressible content reaches it in megabytes, on the
// calling thread and on pools of several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "batch/thread_pool.hpp"
#include "model/metadata.hpp"
#include "writer/write_epub.hpp"
#include "zip/archive.hpp"

using namespace vellory;

namespace {

ByteBuffer bytes_of(std::string_view s) {
    return ByteBuffer::copy_of({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

std::string as_text(const ByteBuffer& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace

// Incompressible items just under the limit are stored, the rest deflated,
// and the archive is the same bytes whichever pool compresses it: the book
// holds more than the 8 MiB from which the pool is used.
TEST(WriteEpubArchive, ItemsWhoseDeflateStreamReachesTheLimitAreStoredWhateverThePool) {
    constexpr uint64_t kLimit = 65536;  // noise of up to 65,535 bytes makes one stored block: 5 bytes more
    std::mt19937 random(11);
    Book book;
    set_dc_metadata(book.metadata, "identifier", "urn:uuid:0b5a3c1e-2f4d-4e6a-9b7c-8d9e0f1a2b3c", {});
    set_dc_metadata(book.metadata, "title", "Noise", {});
    set_dc_metadata(book.metadata, "language", "en", {});
    append_metadata_entry(book.metadata, "OPF", "dcterms:modified", "2020-01-01T00:00:00Z", {});  // no clock
    std::vector<std::pair<std::string, std::string>> contents;  // entry name, data
    constexpr int kNoise = 160;  // 10 MiB
    for (int i = 0; i < kNoise; ++i) {
        std::string data(kLimit - 5 - (i % 3), '\0');  // streams of the limit, and one and two bytes under
        for (char& c : data) c = static_cast<char>(random());
        contents.emplace_back("EPUB/n" + std::to_string(i) + ".bin", std::move(data));
    }
    contents.emplace_back("EPUB/c.xhtml", "<html><body>" + std::string(kLimit - 100, 'a') + "</body></html>");
    for (const auto& [name, data] : contents) {
        std::string href = name.substr(5);
        bool doc = href.ends_with(".xhtml");
        push_item(book, new_item_data(href, href, doc ? "application/xhtml+xml" : "application/octet-stream",
                                      doc ? ItemType::Document : ItemType::Other, bytes_of(data)));
    }
    book.spine.push_back({"c.xhtml", std::nullopt, true});

    std::string first;
    for (uint64_t threads : {1, 2, 5}) {
        auto pool = batch::ThreadPool::create(threads);
        ASSERT_TRUE(pool) << pool.error();
        zip::BufferSink sink;
        auto r = write_epub_archive(book, sink, {kLimit, &*pool});
        ASSERT_TRUE(r) << r.error().display();
        std::string out = as_text(sink.bytes());
        if (first.empty()) first = out;
        EXPECT_TRUE(out == first) << threads << " threads";

        auto archive = zip::Archive::open_memory(sink.bytes().span());
        ASSERT_TRUE(archive) << archive.error().text;
        for (size_t i = 0; i < contents.size(); ++i) {
            const auto& [name, data] = contents[i];
            const zip::Entry* e = archive->find(name);
            ASSERT_NE(e, nullptr) << name;
            uint16_t method = i < kNoise && i % 3 == 0 ? 0 : 8;  // a stream one byte under the limit still fits
            EXPECT_EQ(e->method, method) << name;
            EXPECT_LT(e->compressed_size, kLimit) << name;
            auto located = archive->locate(*e);
            ASSERT_TRUE(located);
            ByteBuffer back;
            ASSERT_TRUE(archive->read(*located, back, kLimit)) << name;
            EXPECT_TRUE(as_text(back) == data) << name;
        }
    }
}
