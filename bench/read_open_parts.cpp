// Where the time of a lazy open goes, natively and without Python: holding
// the archive whole (the copy a lazy read keeps, so that its book depends on
// neither the caller's bytes nor the file), indexing its central directory,
// and the rest of the pipeline (mimetype, container, package document,
// manifest, spine, metadata, table of contents, the unfilled items).
//
//   read_open_parts ROUNDS FILE...
//
// Prints the best over ROUNDS of each part, summed over the files, in ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "reader/pipeline.hpp"
#include "reader/shared_archive.hpp"

using Clock = std::chrono::steady_clock;

static double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
        return 2;
    }
    int rounds = std::atoi(argv[1]);
    std::vector<std::vector<uint8_t>> files;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    double best_copy = 1e30, best_index = 1e30, best_pipeline = 1e30;
    for (int r = 0; r < rounds; ++r) {
        double copy = 0, index = 0, pipeline = 0;
        for (const auto& data : files) {
            auto t0 = Clock::now();
            auto bytes = vellory::ByteBuffer::copy_of(data);
            auto t1 = Clock::now();
            auto opened = vellory::SharedArchive::open(std::move(bytes));
            auto t2 = Clock::now();
            if (!opened) return 1;
            std::shared_ptr<const vellory::SharedArchive> archive = std::move(*opened);
            vellory::ReadOptions options;
            options.lazy = true;
            auto book = vellory::run_pipeline(archive->archive(), options, archive);
            auto t3 = Clock::now();
            if (!book) return 1;
            copy += seconds(t0, t1), index += seconds(t1, t2), pipeline += seconds(t2, t3);
        }
        if (copy < best_copy) best_copy = copy;
        if (index < best_index) best_index = index;
        if (pipeline < best_pipeline) best_pipeline = pipeline;
    }
    std::printf("%.3f %.3f %.3f\n", best_copy * 1e3, best_index * 1e3, best_pipeline * 1e3);
    return 0;
}
