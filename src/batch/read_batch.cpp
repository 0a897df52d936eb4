// Batch reading over the thread pool; see read_batch.hpp.
//
// The result slots are made up front, one per path, and each is written by
// the one task that read its path, so the input order costs nothing.
//
// Reads are handed out largest file first. The time of a batch is bounded
// below by its longest read, and a long read that starts last leaves every
// other thread idle while it finishes; starting it first lets the short ones
// fill in around it. The sizes come from one stat per path, itself run on the
// pool; a path that cannot be examined counts as empty (its read reports why).
#include "batch/read_batch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

#include "base/fault.hpp"
#include "batch/pool_size.hpp"
#include "batch/process_pool.hpp"
#include "batch/thread_pool.hpp"

namespace vellory::batch {
namespace {

std::vector<std::size_t> largest_first(ThreadPool& pool, const std::vector<std::string>& paths) {
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (pool.thread_count() < 2 || paths.size() < 2) return order;
    const std::vector<off_t> sizes = pool.map(paths.size(), [&](std::size_t i) -> off_t {
        struct stat info;
        return ::stat(paths[i].c_str(), &info) == 0 ? info.st_size : 0;
    });
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

std::vector<Result<Book>> read_on(ThreadPool& pool, const std::vector<std::string>& paths,
                                  const ReadOne& read_one) {
    const std::vector<std::size_t> order = largest_first(pool, paths);
    // An empty book allocates nothing, so the slots cost one block up front.
    std::vector<Result<Book>> outcomes(paths.size());
    pool.for_each_index(paths.size(), [&](std::size_t k) {
        const std::size_t i = order[k];
        outcomes[i] = read_one(paths[i]);
    });
    return outcomes;
}

}  // namespace

std::vector<Result<Book>> read_batch(const std::vector<std::string>& paths,
                                     std::optional<uint64_t> workers, const ReadOne& read_one) {
    if (!workers) {
        auto pool = process_thread_pool();
        if (!pool) raise_fault(pool.error());
        return read_on(**pool, paths, read_one);
    }
    // A thread without a path would only be started and stopped again.
    if (paths.empty()) return {};
    const uint64_t wanted = *workers == 0 ? default_pool_size() : *workers;
    auto pool = ThreadPool::create(std::min<uint64_t>(wanted, paths.size()));
    if (!pool) raise_fault("Failed to build thread pool: " + pool.error());
    return read_on(*pool, paths, read_one);
}

}  // namespace vellory::batch
