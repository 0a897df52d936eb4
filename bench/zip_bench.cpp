// zip_bench: throughput of reading every entry of an archive, from memory and
// from a file, beside the raw bound of the same run.
//
//   zip_bench ARCHIVE [ROUNDS]
//
// raw     decoding each entry's compressed bytes with libdeflate into a fresh
//         buffer of its size, the spans found before timing: no archive
//         handling at all (no index, no lookup, no CRC-32);
// memory  open_memory over the bytes, then read_archive_entry for every entry
//         by name (lookup, local-header check, decode, CRC-32);
// file    open the file, open_file, read every entry the same way, close;
// open    open_memory alone (end records and the whole index), as a lazy load pays it.
// Each figure is the best of ROUNDS (default 5), the rounds interleaved; MB/s counts uncompressed
// bytes produced, 10^6 bytes per MB.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "reader/archive_entry.hpp"
#include "zip/archive.hpp"
#include "bench_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using bench::slurp;

template <typename F>
void time_into(double& best, F&& run) {
    auto t0 = Clock::now();
    run();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s < best) best = s;
}

uint64_t read_all(const vellory::zip::Archive& a) {
    uint64_t total = 0;
    for (const auto& e : a.entries()) {
        auto got = vellory::read_archive_entry(a, e.name);
        if (!got) {
            std::fprintf(stderr, "read failed: %s\n", got.error().display().c_str());
            std::exit(1);
        }
        total += got->size();
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zip_bench ARCHIVE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<uint8_t> bytes = slurp(argv[1]);

    struct Span {
        const uint8_t* data;
        size_t compressed, size;
        bool deflated;
    };
    std::vector<Span> spans;
    uint64_t total = 0;
    {
        auto a = vellory::zip::Archive::open_memory(bytes);
        if (!a) {
            std::fprintf(stderr, "open failed: %s\n", a.error().text.c_str());
            return 1;
        }
        for (const auto& e : a->entries()) {
            auto loc = a->locate(e);
            if (!loc) return 1;
            spans.push_back({bytes.data() + loc->data_offset, size_t(loc->data_length), size_t(e.uncompressed_size),
                             e.method == 8});
            total += e.uncompressed_size;
        }
    }

    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    uint64_t raw_total = 0, mem_total = 0, file_total = 0;
    auto run_raw = [&] {
        raw_total = 0;
        for (const Span& s : spans) {
            vellory::ByteBuffer out;
            out.reserve(s.size);
            size_t n = s.size;
            if (s.deflated) {
                if (libdeflate_deflate_decompress(d, s.data, s.compressed, out.data(), s.size, &n) != LIBDEFLATE_SUCCESS)
                    std::exit(1);
            } else {
                std::memcpy(out.data(), s.data, s.size);
            }
            out.resize_uninitialized(n);
            raw_total += out.size();
        }
    };
    auto run_memory = [&] {
        auto a = vellory::zip::Archive::open_memory(bytes);
        if (!a) std::exit(1);
        mem_total = read_all(*a);
    };
    auto run_file = [&] {
        int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::exit(1);
        auto a = vellory::zip::Archive::open_file(fd);
        if (!a) std::exit(1);
        file_total = read_all(*a);
        ::close(fd);
    };
    // Opening alone: what every lazy load pays before reading its entry.
    auto run_open = [&] {
        for (int i = 0; i < 20; ++i)
            if (!vellory::zip::Archive::open_memory(bytes)) std::exit(1);
    };
    // Rounds interleave the measurements so that clock and cache drift hit all alike.
    double raw = 1e30, memory = 1e30, file = 1e30, open = 1e30;
    for (int r = 0; r < rounds; ++r) {
        time_into(raw, run_raw);
        time_into(memory, run_memory);
        time_into(file, run_file);
        time_into(open, run_open);
    }
    libdeflate_free_decompressor(d);
    if (raw_total != total || mem_total != total || file_total != total) {
        std::fprintf(stderr, "byte counts differ\n");
        return 1;
    }

    const double mb = double(total) / 1e6;
    std::printf("archive: %zu entries, %.1f MB compressed, %.1f MB uncompressed, best of %d\n", spans.size(),
                double(bytes.size()) / 1e6, mb, rounds);
    std::printf("raw bound: %8.1f MB/s\n", mb / raw);
    std::printf("memory:    %8.1f MB/s  ratio %.3f\n", mb / memory, raw / memory);
    std::printf("file:      %8.1f MB/s  ratio %.3f\n", mb / file, raw / file);
    std::printf("open_memory with index: %.1f us (%.2f us per entry)\n", open / 20 * 1e6,
                open / 20 * 1e6 / double(spans.size()));
    return 0;
}
