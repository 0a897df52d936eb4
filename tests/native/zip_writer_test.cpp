// The archive writer's guarantees that need native code: records past 4 GiB
// (through a sink that counts data without keeping it, so no 4 GiB are
// written), the ZIP64 end records at 65,536 entries, refusals, and failing
// sinks. Our own reader serves as the control where a whole archive exists.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zip/archive.hpp"
#include "zip/bytes.hpp"
#include "zip/writer.hpp"

namespace {

using vellory::zip::Method;
using vellory::zip::SinkFailure;
using vellory::zip::Writer;
using vellory::zip::le16;
using vellory::zip::le32;
using vellory::zip::le64;

// Keeps every record (headers, directory, end records) at its offset and only
// counts entry data. It may start at any position, as an archive appended to
// a file that already holds that many bytes.
class CountingSink final : public vellory::zip::Sink {
public:
    explicit CountingSink(uint64_t start) : position_(start) {}
    uint64_t position() const noexcept override { return position_; }
    std::expected<void, SinkFailure> append(std::span<const uint8_t> bytes, bool is_data) override {
        if (!is_data && !bytes.empty()) records[position_].assign(bytes.begin(), bytes.end());
        position_ += bytes.size();
        data_bytes += is_data ? bytes.size() : 0;
        return {};
    }
    std::map<uint64_t, std::vector<uint8_t>> records;
    uint64_t data_bytes = 0;

private:
    uint64_t position_;
};

// Fails every append from the `fail_at`-th on with ENOSPC.
class FullSink final : public vellory::zip::Sink {
public:
    explicit FullSink(int fail_at) : fail_at_(fail_at) {}
    uint64_t position() const noexcept override { return position_; }
    std::expected<void, SinkFailure> append(std::span<const uint8_t> bytes, bool is_data) override {
        if (calls_++ >= fail_at_) return std::unexpected(SinkFailure{ENOSPC, is_data});
        position_ += bytes.size();
        return {};
    }

private:
    int fail_at_;
    int calls_ = 0;
    uint64_t position_ = 0;
};

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(ZipWriter, EntryPastFourGiBGetsItsOffsetInAZip64FieldOfItsDirectoryRecord) {
    constexpr uint64_t kFourGiB = uint64_t{1} << 32;
    CountingSink sink(kFourGiB - 100);
    Writer w(sink);
    ASSERT_TRUE(w.add("near", Method::Stored, bytes(std::string(200, 'x'))));
    uint64_t far_offset = sink.position();
    ASSERT_TRUE(w.add("far", Method::Deflated, bytes(std::string(5000, 'y'))));
    ASSERT_TRUE(w.finish());
    EXPECT_GT(sink.data_bytes, 200u);

    // The directory is the first record past the far entry's local header.
    auto dir = std::next(sink.records.find(far_offset));
    ASSERT_NE(dir, sink.records.end());
    const std::vector<uint8_t>& d = dir->second;
    ASSERT_EQ(le32(d.data()), vellory::zip::kCentralHeaderSig);
    EXPECT_EQ(le32(d.data() + 42), kFourGiB - 100);  // the near entry: a plain 32-bit offset
    EXPECT_EQ(le16(d.data() + 30), 0);              // and no extra field
    const uint8_t* far = d.data() + 46 + 4;
    ASSERT_EQ(le32(far), vellory::zip::kCentralHeaderSig);
    EXPECT_EQ(le16(far + 6), 45);                  // version needed for ZIP64
    EXPECT_EQ(le32(far + 42), 0xFFFFFFFFu);
    ASSERT_EQ(le16(far + 30), 12);
    EXPECT_EQ(le16(far + 46 + 3), 0x0001);
    EXPECT_EQ(le16(far + 46 + 3 + 2), 8);
    EXPECT_EQ(le64(far + 46 + 3 + 4), far_offset);

    // The directory lies past 4 GiB, so the ZIP64 end record and locator precede the end record.
    auto end = std::next(dir);
    ASSERT_NE(end, sink.records.end());
    const std::vector<uint8_t>& e = end->second;
    ASSERT_EQ(e.size(), 56u + 20u + 22u);
    EXPECT_EQ(le32(e.data()), vellory::zip::kZip64EndSig);
    EXPECT_EQ(le64(e.data() + 32), 2u);
    EXPECT_EQ(le64(e.data() + 48), dir->first);
    EXPECT_EQ(le32(e.data() + 56), vellory::zip::kZip64LocatorSig);
    EXPECT_EQ(le64(e.data() + 56 + 8), end->first);
    EXPECT_EQ(le32(e.data() + 76), vellory::zip::kEndSig);
    EXPECT_EQ(le16(e.data() + 76 + 10), 2);
    EXPECT_EQ(le32(e.data() + 76 + 16), 0xFFFFFFFFu);
    EXPECT_EQ(le16(e.data() + 76 + 20), 0);  // no comment
}

TEST(ZipWriter, ArchiveBelowFourGiBHasNoZip64Records) {
    CountingSink sink(0);
    Writer w(sink);
    ASSERT_TRUE(w.add("a", Method::Deflated, bytes("text")));
    ASSERT_TRUE(w.finish());
    const std::vector<uint8_t>& e = sink.records.rbegin()->second;
    ASSERT_EQ(e.size(), 22u);
    EXPECT_EQ(le32(e.data()), vellory::zip::kEndSig);
}

TEST(ZipWriter, SixtyFiveThousandFiveHundredThirtySixEntriesGetZip64EndRecords) {
    for (size_t count : {size_t{65535}, size_t{65536}}) {
        vellory::zip::BufferSink sink;
        Writer w(sink);
        for (size_t i = 0; i < count; ++i) ASSERT_TRUE(w.add("e" + std::to_string(i), Method::Stored, {}));
        ASSERT_TRUE(w.finish());
        const vellory::ByteBuffer& out = sink.bytes();
        bool zip64 = le32(out.data() + out.size() - 22 - 20) == vellory::zip::kZip64LocatorSig;
        EXPECT_EQ(zip64, count == 65536) << count;
        auto archive = vellory::zip::Archive::open_memory(out.span());
        ASSERT_TRUE(archive) << archive.error().text;
        EXPECT_EQ(archive->entries().size(), count);
        EXPECT_NE(archive->find("e" + std::to_string(count - 1)), nullptr);
    }
}

TEST(ZipWriter, RefusesDataOfFourGiBBeforeReadingIt) {
    constexpr size_t kSize = size_t{1} << 32;
    // Reserved, never readable: a refusal that touched the data would crash.
    void* p = ::mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    CountingSink sink(0);
    Writer w(sink);
    auto r = w.add("huge", Method::Deflated, {static_cast<const uint8_t*>(p), kSize});
    ::munmap(p, kSize);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid Zip archive: Entry data of 4 GiB or more: huge");
    EXPECT_EQ(sink.position(), 0u);
}

TEST(ZipWriter, RefusesDuplicateAndOverlongNamesBeforeWritingAnything) {
    CountingSink sink(0);
    Writer w(sink);
    ASSERT_TRUE(w.add("a", Method::Deflated, bytes("x")));
    uint64_t at = sink.position();
    auto dup = w.add("a", Method::Deflated, bytes("y"));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().kind, vellory::zip::Error::Kind::Archive);
    EXPECT_EQ(dup.error().text, "invalid Zip archive: Duplicate filename: a");
    auto long_name = w.add(std::string(65536, 'n'), Method::Stored, {});
    ASSERT_FALSE(long_name);
    EXPECT_EQ(long_name.error().text, "invalid Zip archive: File name longer than 65535 bytes");
    EXPECT_EQ(sink.position(), at);
    EXPECT_TRUE(w.add(std::string(65535, 'n'), Method::Stored, {}));
}

TEST(ZipWriter, PlannedEntriesAreRefusedAsTheWriterWouldAndFoldersMayNotBeFiles) {
    using vellory::zip::PlannedEntry;
    std::string deep;  // "a/a/.../a", 65,535 bytes: 32,768 pieces
    for (size_t i = 0; i < 32768; ++i) deep += i ? "/a" : "a";
    deep.pop_back();
    deep += "b";
    const std::string half = deep.substr(0, 32767);  // one of its folders
    struct Case {
        std::vector<PlannedEntry> entries;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{{"mimetype", 20}, {"EPUB/a", 1}, {"EPUB/b/c", 1}}, ""},
        {{{"a", 1}, {"a-b", 1}, {"a.b/c", 1}, {"a b", 1}}, ""},  // bytes below "/" between "a" and "a/..."
        {{{"a", 1}, {"", 1}}, "Empty file name"},
        {{{"a", 1}, {std::string(65536, 'n'), 1}}, "File name longer than 65535 bytes"},
        {{{"a", 1}, {"b/c", 1}, {"a", 1}, {"b", 1}}, "Duplicate filename: a"},  // entry order first
        {{{"a", 1}, {"big", uint64_t{1} << 32}}, "Entry data of 4 GiB or more: big"},
        {{{"a/b", 1}, {"a", 1}}, "File name used as a folder: a (by a/b)"},
        {{{"a", 1}, {"a-", 1}, {"a/b", 1}}, "File name used as a folder: a (by a/b)"},
        {{{"x/y/z", 1}, {"x/y", 1}, {"x", 1}}, "File name used as a folder: x/y (by x/y/z)"},
        {{{deep, 1}, {half, 1}}, "File name used as a folder: " + half + " (by " + deep + ")"},
    };
    for (const Case& c : cases) {
        auto r = vellory::zip::check_planned_entries(c.entries);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().text;
        } else {
            ASSERT_FALSE(r) << c.error.substr(0, 80);
            EXPECT_EQ(r.error().kind, vellory::zip::Error::Kind::Archive);
            EXPECT_EQ(r.error().text, "invalid Zip archive: " + c.error);
        }
    }
    CountingSink sink(0);
    Writer w(sink);
    auto empty = w.add("", Method::Stored, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text, "invalid Zip archive: Empty file name");
    EXPECT_EQ(sink.position(), 0u);
}

TEST(ZipWriter, SinkFailuresAreRecordErrorsOrDataErrors) {
    // Append 0 is the header, 1 the data (a file sink writes the two apart).
    struct Case {
        int fail_at;
        vellory::zip::Error::Kind kind;
        const char* text;
    } cases[] = {
        {0, vellory::zip::Error::Kind::Archive, "i/o error: No space left on device (os error 28)"},
        {1, vellory::zip::Error::Kind::Io, "No space left on device (os error 28)"},
        {2, vellory::zip::Error::Kind::Archive, "i/o error: No space left on device (os error 28)"},  // directory
    };
    for (const Case& c : cases) {
        FullSink sink(c.fail_at);
        Writer w(sink);
        auto r = w.add("a", Method::Stored, bytes("data"));
        if (r) r = w.finish();
        ASSERT_FALSE(r) << c.fail_at;
        EXPECT_EQ(r.error().kind, c.kind) << c.fail_at;
        EXPECT_EQ(r.error().text, c.text) << c.fail_at;
    }
}

TEST(ZipWriter, PreparedDeflateGivesTheSameBytesAsInlineDeflate) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 97) + "\n";
    vellory::zip::BufferSink inline_sink, prepared_sink;
    Writer a(inline_sink), b(prepared_sink);
    ASSERT_TRUE(a.add("t", Method::Deflated, bytes(text)));
    ASSERT_TRUE(b.add_deflated("t", vellory::zip::deflate_whole(b.compressor(), bytes(text)), bytes(text)));
    ASSERT_TRUE(a.finish());
    ASSERT_TRUE(b.finish());
    ASSERT_EQ(inline_sink.bytes().size(), prepared_sink.bytes().size());
    EXPECT_EQ(0, std::memcmp(inline_sink.bytes().data(), prepared_sink.bytes().data(), inline_sink.bytes().size()));
}

// Data under the entry data limit is never refused for the size of its
// DEFLATE stream: incompressible data just under the limit is written stored,
// by the inline path and the prepared one alike, and everything else exactly
// as before. The limit is lowered so that a few kilobytes stand for 4 GiB.
TEST(ZipWriter, DataWhoseDeflateStreamReachesTheLimitIsWrittenStored) {
    constexpr uint64_t kLimit = 4096;
    std::mt19937 random(7);
    auto noise = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random());
        return s;
    };
    struct Case {
        const char* what;
        std::string data;
        uint16_t method;  // as written
    };
    const Case cases[] = {
        {"noise one byte under the limit", noise(kLimit - 1), 0},
        {"noise whose stream is the limit", noise(kLimit - 5), 0},  // one stored block: 5 bytes more
        {"noise whose stream is one byte under the limit", noise(kLimit - 6), 8},
        {"text one byte under the limit", std::string(kLimit - 1, 'a'), 8},
        {"empty", "", 8},
    };
    for (const Case& c : cases) {
        vellory::zip::BufferSink inline_sink, prepared_sink;
        Writer a(inline_sink, kLimit), b(prepared_sink, kLimit);
        ASSERT_TRUE(a.add("e", Method::Deflated, bytes(c.data))) << c.what;
        ASSERT_TRUE(b.add_deflated("e", vellory::zip::deflate_whole(b.compressor(), bytes(c.data)), bytes(c.data)))
            << c.what;
        ASSERT_TRUE(a.finish());
        ASSERT_TRUE(b.finish());
        const vellory::ByteBuffer& out = inline_sink.bytes();
        ASSERT_EQ(out.size(), prepared_sink.bytes().size()) << c.what;
        EXPECT_EQ(0, std::memcmp(out.data(), prepared_sink.bytes().data(), out.size())) << c.what;

        auto archive = vellory::zip::Archive::open_memory(out.span());
        ASSERT_TRUE(archive) << archive.error().text;
        const vellory::zip::Entry* e = archive->find("e");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->method, c.method) << c.what;
        EXPECT_EQ(le16(out.data() + 4), c.method == 0 ? 10 : 20) << c.what;  // version needed
        if (c.method == 0) {
            EXPECT_EQ(e->compressed_size, c.data.size()) << c.what;
        }
        EXPECT_LT(e->compressed_size, kLimit) << c.what;
        auto located = archive->locate(*e);
        ASSERT_TRUE(located);
        vellory::ByteBuffer back;
        ASSERT_TRUE(archive->read(*located, back, kLimit));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()), c.data) << c.what;
    }

    // Data of the limit itself is still refused, before anything is written.
    CountingSink sink(0);
    Writer w(sink, kLimit);
    auto r = w.add("full", Method::Deflated, bytes(std::string(kLimit, 'a')));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid Zip archive: Entry data of 4 GiB or more: full");
    EXPECT_EQ(sink.position(), 0u);
}

}  // namespace
