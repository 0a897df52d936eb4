// Raw bound for reading a publication: decoding every deflated (or copying
// every stored) entry of each book with libdeflate from memory, with no
// archive handling at all. The entry table comes from the driving script
// (read_bench.py), which lists each entry's data offset and sizes, so the
// program times nothing but the decode into one buffer per entry sized up
// front -- the least work an eager read can do.
//
//   read_raw_bound LISTING ROUNDS
//
// LISTING lines: "book<TAB>path" starts a book; "entry<TAB>offset<TAB>
// compressed<TAB>uncompressed<TAB>method" adds an entry to it. Prints one
// line per book: path<TAB>best seconds over ROUNDS<TAB>bytes produced.
#include <libdeflate.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct EntrySpan {
    uint64_t offset, compressed, uncompressed;
    int method;
};

struct BookSpan {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<EntrySpan> entries;
};

std::vector<uint8_t> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LISTING ROUNDS\n", argv[0]);
        return 2;
    }
    std::vector<BookSpan> books;
    std::ifstream listing(argv[1]);
    std::string line;
    while (std::getline(listing, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        if (kind == "book") {
            BookSpan b;
            std::getline(fields, b.path);
            b.bytes = load(b.path);
            books.push_back(std::move(b));
        } else if (kind == "entry" && !books.empty()) {
            EntrySpan e;
            fields >> e.offset >> e.compressed >> e.uncompressed >> e.method;
            if (e.offset + e.compressed > books.back().bytes.size()) {
                std::fprintf(stderr, "entry outside %s\n", books.back().path.c_str());
                return 1;
            }
            books.back().entries.push_back(e);
        }
    }
    int rounds = std::atoi(argv[2]);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (const BookSpan& b : books) {
        double best = 1e30;
        uint64_t produced = 0;
        for (int r = 0; r < rounds; ++r) {
            std::vector<void*> outputs;
            outputs.reserve(b.entries.size());
            produced = 0;
            auto start = std::chrono::steady_clock::now();
            for (const EntrySpan& e : b.entries) {
                void* out = std::malloc(e.uncompressed ? e.uncompressed : 1);
                size_t got = 0;
                if (e.method == 8) {
                    if (libdeflate_deflate_decompress(d, b.bytes.data() + e.offset, e.compressed, out, e.uncompressed,
                                                      &got) != LIBDEFLATE_SUCCESS) {
                        std::fprintf(stderr, "decode failed in %s\n", b.path.c_str());
                        return 1;
                    }
                } else {
                    std::memcpy(out, b.bytes.data() + e.offset, e.compressed);
                    got = e.compressed;
                }
                produced += got;
                outputs.push_back(out);
            }
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (void* p : outputs) std::free(p);
            if (seconds < best) best = seconds;
        }
        std::cout << b.path << '\t' << best << '\t' << produced << '\n';
    }
    libdeflate_free_decompressor(d);
    return 0;
}
