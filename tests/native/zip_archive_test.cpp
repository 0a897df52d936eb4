// The archive layer's guarantees that only native code can observe: reads
// from many threads at once, moves, files that change under an open archive,
// the read cap and appending, and operating-system error texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <libdeflate.h>

#include "reader/archive_entry.hpp"
#include "zip/archive.hpp"

namespace {

using vellory::ByteBuffer;
using vellory::zip::Archive;

// A minimal archive writer: stored or deflated entries, no extra fields.
struct TestArchive {
    // body holds each local header followed by its data, central holds the matching directory
    // records, and count is the entry total written into the end record.
    std::vector<uint8_t> body, central;
    uint16_t count = 0;

    // ZIP fields are little-endian: low byte first.
    void put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
    void put32(std::vector<uint8_t>& v, uint32_t x) {
        put16(v, uint16_t(x));
        put16(v, uint16_t(x >> 16));
    }

    void add(const std::string& raw_name, const std::string& data, bool deflate, uint16_t flags = 0,
             int level = 6) {
        // Deflated payloads are first sized to libdeflate's bound, then shrunk to the bytes
        // actually produced.
        std::vector<uint8_t> payload(data.begin(), data.end());
        if (deflate) {
            auto* c = libdeflate_alloc_compressor(level);
            payload.resize(libdeflate_deflate_compress_bound(c, data.size()));
            payload.resize(libdeflate_deflate_compress(c, data.data(), data.size(), payload.data(), payload.size()));
            libdeflate_free_compressor(c);
        }
        // The CRC covers the uncompressed data, whatever the method.
        uint32_t crc = uint32_t(libdeflate_crc32(0, data.data(), data.size()));
        // Offsets and sizes are cast to 32 bits, so archives built here must stay under 4 GiB.
        uint32_t offset = uint32_t(body.size());
        uint16_t method = deflate ? 8 : 0;
        // The local header has a fixed 30 bytes before the name: signature, version 20, flags,
        // method, zero time and date, CRC, both sizes, name length and a zero extra length.
        put32(body, 0x04034B50);
        for (uint16_t x : {uint16_t(20), flags, method, uint16_t(0), uint16_t(0)}) put16(body, x);
        put32(body, crc);
        put32(body, uint32_t(payload.size()));
        put32(body, uint32_t(data.size()));
        put16(body, uint16_t(raw_name.size()));
        put16(body, 0);
        body.insert(body.end(), raw_name.begin(), raw_name.end());
        body.insert(body.end(), payload.begin(), payload.end());

        // The directory record adds a "made by" version and zero comment, disk and attribute
        // fields, then the local header's offset.
        put32(central, 0x02014B50);
        for (uint16_t x : {uint16_t(20), uint16_t(20), flags, method, uint16_t(0), uint16_t(0)}) put16(central, x);
        put32(central, crc);
        put32(central, uint32_t(payload.size()));
        put32(central, uint32_t(data.size()));
        for (uint16_t x : {uint16_t(raw_name.size()), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0)})
            put16(central, x);
        put32(central, 0);
        put32(central, offset);
        central.insert(central.end(), raw_name.begin(), raw_name.end());
        ++count;
    }

    // The end record follows the directory: zero disk numbers, the entry count twice, the
    // directory size and its offset, which is body.size() because the directory starts right after
    // the bodies, then a zero comment length.
    std::vector<uint8_t> bytes() {
        std::vector<uint8_t> out = body;
        out.insert(out.end(), central.begin(), central.end());
        put32(out, 0x06054B50);
        for (uint16_t x : {uint16_t(0), uint16_t(0), count, count}) put16(out, x);
        put32(out, uint32_t(central.size()));
        put32(out, uint32_t(body.size()));
        put16(out, 0);
        return out;
    }
};

std::string text_of(int i) {
    std::string s;
    // Entry i has 200 + 37i lines with numbers k·i, so every entry differs in content and size.
    for (int k = 0; k < 200 + i * 37; ++k) s += "line " + std::to_string(k * i) + " of entry\n";
    return s;
}

std::string as_string(const ByteBuffer& b) { return std::string(b.view()); }

// A temporary file holding `bytes`, opened read-only.
struct TempFile {
    std::string path;
    int fd = -1;
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        // mkstemp fills in the X's and opens the file; it is written, closed and reopened
        // read-only for the archive.
        char tmpl[] = "/tmp/zip_archive_test_XXXXXX";
        int w = mkstemp(tmpl);
        path = tmpl;
        EXPECT_EQ(::write(w, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(w);
        fd = ::open(path.c_str(), O_RDONLY);
    }
    // fd is checked because a test may close it early and set it to -1.
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }
};

}  // namespace

TEST(ZipArchive, ConcurrentReadsOfOneArchiveGiveTheSameBytes) {
    TestArchive t;
    // Every third entry, from i = 0, is stored and the rest are deflated, so both paths are read
    // concurrently.
    for (int i = 0; i < 40; ++i) t.add("doc" + std::to_string(i), text_of(i), i % 3 != 0);
    auto bytes = t.bytes();
    TempFile file(bytes);
    auto memory = Archive::open_memory(bytes);
    auto on_file = Archive::open_file(file.fd);
    ASSERT_TRUE(memory && on_file);

    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int th = 0; th < 8; ++th) {
        threads.emplace_back([&, th] {
            // Odd threads read the in-memory archive and even ones the file, each starting at a
            // different entry; each thread counts only into its own slot of failures.
            const Archive& a = th % 2 ? *memory : *on_file;
            for (int round = 0; round < 10; ++round)
                for (int i = 0; i < 40; ++i) {
                    auto got = vellory::read_archive_entry(a, "doc" + std::to_string((i + th) % 40));
                    if (!got || as_string(*got) != text_of((i + th) % 40)) ++failures[th];
                }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST(ZipArchive, MovedArchiveKeepsItsNamesAndIndex) {
    TestArchive t;
    // With flags 0 the name is not marked UTF-8, and the test expects it converted to the UTF-8
    // name checked below.
    t.add("caf\x82", "cp437 name", false);  // decoded into the archive's own name storage
    t.add("plain.txt", "plain", true);
    auto bytes = t.bytes();
    std::vector<Archive> kept;
    {
        auto a = Archive::open_memory(bytes);
        ASSERT_TRUE(a);
        kept.push_back(std::move(*a));
    }
    // Each push_back moves the last archive into a new slot, and reallocations move the earlier
    // elements as well.
    for (int i = 0; i < 10; ++i) kept.push_back(std::move(kept.back()));  // moves between vector slots
    const Archive& a = kept.back();
    ASSERT_EQ(a.entries().size(), 2u);
    EXPECT_EQ(a.entries()[0].name, "caf\xC3\xA9");
    auto got = vellory::read_archive_entry(a, "caf\xC3\xA9");
    ASSERT_TRUE(got);
    EXPECT_EQ(as_string(*got), "cp437 name");
}

TEST(ZipArchive, FileShrunkAfterOpeningGivesErrorsNotCrashes) {
    TestArchive t;
    t.add("deflated", text_of(30), true);
    t.add("stored", std::string(5000, 's'), false);
    t.add("last", "x", false);
    auto bytes = t.bytes();
    TempFile file(bytes);
    auto a = Archive::open_file(file.fd);
    ASSERT_TRUE(a);
    auto cut_inside = [&](size_t entry) {
        // 30 header bytes plus the name reach the data, so this cuts 40 bytes into the entry's
        // data.
        return off_t(a->entries()[entry].local_header_offset + 30 + a->entries()[entry].name.size() + 40);
    };

    // Cut inside the stored data: it loses its tail, the last entry its header.
    ASSERT_EQ(::truncate(file.path.c_str(), cut_inside(1)), 0);
    // The archive was opened before the cut, so its directory still lists all three entries:
    // stored loses its tail and fails its checksum, last's header is gone, and deflated lies
    // wholly before the cut and still reads.
    auto stored = vellory::read_archive_entry(*a, "stored");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().display(), "IO error: Invalid checksum");
    auto last = vellory::read_archive_entry(*a, "last");
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().display(), "ZIP error: invalid Zip archive: Unexpected end of local file header");
    EXPECT_TRUE(vellory::read_archive_entry(*a, "deflated"));

    ASSERT_EQ(::truncate(file.path.c_str(), cut_inside(0)), 0);
    auto deflated = vellory::read_archive_entry(*a, "deflated");
    ASSERT_FALSE(deflated);
    EXPECT_EQ(deflated.error().display(), "IO error: corrupt deflate stream");
}

TEST(ZipArchive, ReadAppendsAndLeavesTheBufferAloneOnFailureOrCap) {
    TestArchive t;
    t.add("hundred", std::string(100, 'h'), true);
    auto bytes = t.bytes();
    auto a = Archive::open_memory(bytes);
    ASSERT_TRUE(a);
    auto loc = a->locate("hundred");
    ASSERT_TRUE(loc);

    // out starts with "abc" to show that reads append rather than replace.
    ByteBuffer out = ByteBuffer::copy_of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("abc"), 3));
    // The data is 100 bytes and the cap 99: the result reports the cap exceeded with 100 bytes
    // produced and leaves out as it was.
    auto capped = a->read(*loc, out, 99);
    ASSERT_TRUE(capped);
    EXPECT_TRUE(capped->cap_exceeded);
    EXPECT_EQ(capped->produced, 100u);
    EXPECT_EQ(as_string(out), "abc");

    auto exact = a->read(*loc, out, 100);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->cap_exceeded);
    EXPECT_EQ(as_string(out), "abc" + std::string(100, 'h'));

    // A copy of the entry with one CRC bit flipped makes the checksum fail; out keeps the 103
    // bytes from the earlier read.
    vellory::zip::Entry damaged = *loc->entry;
    damaged.crc32 ^= 1;
    vellory::zip::LocatedEntry bad = *loc;
    bad.entry = &damaged;
    auto failed = a->read(bad, out, 1000);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Invalid checksum");
    EXPECT_EQ(out.size(), 103u);
}

TEST(ZipArchive, OperatingSystemErrorsCarryTheSystemTextAndNumber) {
    // The system's message for the error number is followed by the number itself.
    EXPECT_EQ(vellory::zip::os_error_text(ENOENT), "No such file or directory (os error 2)");

    TestArchive t;
    t.add("a", "data", false);
    auto bytes = t.bytes();
    TempFile file(bytes);
    auto a = Archive::open_file(file.fd);
    ASSERT_TRUE(a);
    auto loc = a->locate("a");
    ASSERT_TRUE(loc);
    ::close(file.fd);  // every later read of the data fails
    file.fd = -1;
    // Reading an already located entry reports a plain IO error, while read_archive_entry fails in
    // the ZIP layer with an "i/o error" text.
    auto got = vellory::read_located_entry(*a, *loc, "a");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "IO error: Bad file descriptor (os error 9)");
    auto again = vellory::read_archive_entry(*a, "a");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "ZIP error: i/o error: Bad file descriptor (os error 9)");
}

TEST(ZipArchive, LargeCompressedDataInAFileIsStreamedAndReadWhole) {
    // Over 64 MiB of compressed bytes: read from the file in windows, not at once.
    std::string noise(70u << 20, '\0');
    // An xorshift generator fills 70 MiB with incompressible bytes, and level 1 keeps compression
    // fast, so the stream still exceeds 64 MiB as checked below.
    uint64_t x = 88172645463325252ull;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
    }
    TestArchive t;
    t.add("noise.bin", noise, true, 0, 1);
    t.add("after", "still here", true);
    auto bytes = t.bytes();
    ASSERT_GT(bytes.size(), size_t(64u << 20));
    TempFile file(bytes);
    auto a = Archive::open_file(file.fd);
    ASSERT_TRUE(a);
    auto got = vellory::read_archive_entry(*a, "noise.bin");
    ASSERT_TRUE(got) << got.error().display();
    // Compared whole, so a window boundary that dropped or repeated bytes would show.
    EXPECT_TRUE(got->view() == noise);
    auto after = vellory::read_archive_entry(*a, "after");
    ASSERT_TRUE(after);
    EXPECT_EQ(as_string(*after), "still here");
}
