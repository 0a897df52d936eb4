// Native throughput of xhtml_to_markdown over a set of XHTML files, without
// the Python layer: `markdown_convert [--repeat N] FILE...` prints the input
// size, the best time of N conversions of all files and the MB/s. Used to
// profile the passes and the UTF-8 check before them (the Python-level comparison is markdown_bench.py).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/xhtml_to_markdown.hpp"
#include "unicode/utf8.hpp"

int main(int argc, char** argv) {
    int repeat = 5;
    std::vector<std::string> docs;
    size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        docs.push_back(vellory::unicode::decode_utf8_lossy(buf.str()));
        total += docs.back().size();
    }
    double best = 1e30;
    size_t out_bytes = 0;
    for (int r = 0; r < repeat; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        out_bytes = 0;
        for (const std::string& d : docs) out_bytes += vellory::markdown::xhtml_to_markdown(d).size();
        std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        if (dt.count() < best) best = dt.count();
    }
    double best_valid = 1e30;
    size_t valid = 0;
    for (int r = 0; r < repeat; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        valid = 0;
        for (const std::string& d : docs) valid += vellory::unicode::is_valid_utf8(d);
        std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        if (dt.count() < best_valid) best_valid = dt.count();
    }
    std::printf("UTF-8 validation of the same input: %zu valid, best %.1f ms, %.1f MB/s\n", valid,
                best_valid * 1e3, total / 1e6 / best_valid);
    std::printf("%zu files, %.2f MB in, %.2f MB out, best %.1f ms, %.1f MB/s\n", docs.size(), total / 1e6,
                out_bytes / 1e6, best * 1e3, total / 1e6 / best);
}
