// Raw bound for writing a publication: every entry's content compressed with
// libdeflate at level 6 as one buffer, plus its CRC-32, with no archive
// framing at all (no headers, no names, no directory, no sink). A stored
// entry costs its CRC-32 alone. The contents are taken from archives that
// the driving script (write_bench.py) wrote: each is opened and every entry
// decoded into its own buffer once, before anything is timed, so a round
// times nothing but the compression and the checksums -- the least work a
// writer of the same archive can do.
//
//   write_raw_bound ARCHIVE...
//
// Then, for every line "THREADS" read from standard input, one round over
// every archive: the entries of an archive are shared out among THREADS
// threads (each with its own compressor and output buffer, started and
// joined inside the timing; 1 runs on the calling thread), and one line
// "seconds<TAB>seconds..." is printed, one figure per archive in argument
// order. The output buffers are allocated and touched before timing and
// reused, so page faults are not counted either. The first line printed,
// before any round, is "bytes<TAB>bytes..." with each archive's content:
// the uncompressed size of all its entries. End of input ends the program.
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/byte_buffer.hpp"
#include "zip/archive.hpp"
#include "bench_files.hpp"

namespace {

struct Content {
    vellory::ByteBuffer bytes;
    bool deflated;
};

struct Book {
    std::vector<Content> entries;
    size_t largest = 0;
    uint64_t total = 0;
};

using bench::slurp;

Book load(const char* path) {
    std::vector<uint8_t> raw = slurp(path);
    auto archive = vellory::zip::Archive::open_memory(raw);
    if (!archive) {
        std::fprintf(stderr, "%s: %s\n", path, archive.error().text.c_str());
        std::exit(1);
    }
    Book book;
    for (const auto& e : archive->entries()) {
        auto located = archive->locate(e);
        Content c{vellory::ByteBuffer(), e.method == 8};
        if (!located || !archive->read(*located, c.bytes, UINT64_MAX)) {
            std::fprintf(stderr, "%s: cannot read %.*s\n", path, int(e.name.size()), e.name.data());
            std::exit(1);
        }
        book.largest = std::max(book.largest, c.bytes.size());
        book.total += c.bytes.size();
        book.entries.push_back(std::move(c));
    }
    return book;
}

// One thread's tools: a compressor and an output buffer with room for the
// largest entry of any archive, touched once so no round pays its faults.
struct Worker {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out;
    uint32_t sink = 0;  // folds results in, so nothing is optimised away

    explicit Worker(size_t largest) : out(libdeflate_deflate_compress_bound(compressor, largest) + 1, 1) {}
    Worker(Worker&& o) noexcept : compressor(std::exchange(o.compressor, nullptr)), out(std::move(o.out)) {}
    ~Worker() { libdeflate_free_compressor(compressor); }

    void run(const Content& c) {
        uint32_t crc = libdeflate_crc32(0, c.bytes.data(), c.bytes.size());
        size_t n = 0;
        if (c.deflated)
            n = libdeflate_deflate_compress(compressor, c.bytes.data(), c.bytes.size(), out.data(), out.size());
        sink ^= crc ^ static_cast<uint32_t>(n);
    }
};

double round_over(const Book& book, std::vector<Worker>& workers, size_t threads) {
    auto start = std::chrono::steady_clock::now();
    if (threads <= 1) {
        for (const Content& c : book.entries) workers[0].run(c);
    } else {
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < book.entries.size();)
                    workers[t].run(book.entries[i]);
            });
        for (std::thread& th : pool) th.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE...  (then thread counts on standard input)\n", argv[0]);
        return 2;
    }
    std::vector<Book> books;
    size_t largest = 0;
    for (int i = 1; i < argc; ++i) {
        books.push_back(load(argv[i]));
        largest = std::max(largest, books.back().largest);
    }
    for (size_t i = 0; i < books.size(); ++i) std::cout << (i ? "\t" : "") << books[i].total;
    std::cout << std::endl;

    std::vector<Worker> workers;
    uint32_t folded = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        size_t threads = std::strtoul(line.c_str(), nullptr, 10);
        if (threads < 1) threads = 1;
        while (workers.size() < threads) workers.emplace_back(largest);
        for (size_t i = 0; i < books.size(); ++i)
            std::cout << (i ? "\t" : "") << round_over(books[i], workers, threads);
        std::cout << std::endl;
    }
    for (const Worker& w : workers) folded ^= w.sink;
    return folded == 0xFFFFFFFFu ? 3 : 0;  // never in practice; keeps the results live
}
