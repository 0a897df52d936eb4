// Parse throughput of the XML parser: full tree builds over a set of
// documents. Reads documents framed as "<byte count>\n<bytes>" from the file
// named by the first argument, decodes each as UTF-8 with replacement once
// (as callers do before parsing), then parses the whole set `rounds` times
// (second argument, default 5) and prints the bytes of one round and the best
// round's time for parsing alone and for decoding plus parsing.
// Driven by bench/xml_bench.py, which times expat on the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unicode/utf8.hpp"
#include "xml/document.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: xml_bench FRAMED_FILE [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string_view> raw;
    for (size_t pos = 0; pos < input.size();) {
        size_t nl = input.find('\n', pos);
        if (nl == std::string::npos) break;
        size_t len = std::stoul(input.substr(pos, nl - pos));
        raw.push_back(std::string_view(input).substr(nl + 1, len));
        pos = nl + 1 + len;
    }
    std::vector<std::string> texts;
    size_t bytes = 0;
    for (auto r : raw) {
        texts.push_back(vellory::unicode::decode_utf8_lossy(r));
        bytes += r.size();
    }
    double best_parse = 1e30, best_both = 1e30;
    size_t nodes = 0, failures = 0;
    for (int round = 0; round < rounds; ++round) {
        nodes = failures = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (const auto& t : texts) {
            auto doc = vellory::xml::parse(t);
            if (doc) nodes += doc->node_count(); else ++failures;
        }
        best_parse = std::min(best_parse, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        for (auto r : raw) {
            std::string t = vellory::unicode::decode_utf8_lossy(r);
            auto doc = vellory::xml::parse(t);
            if (!doc) ++failures;
        }
        best_both = std::min(best_both, seconds_since(t0));
    }
    std::printf("documents %zu bytes %zu nodes %zu failures %zu parse_seconds %.6f decode_parse_seconds %.6f\n",
                texts.size(), bytes, nodes, failures / 2, best_parse, best_both);
    return 0;
}
