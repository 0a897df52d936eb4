// Batch reading over the thread pool; see read_batch.hpp.
//
// The result slots are made up front, one per path, and each is written by
// the one task that read its path, so the input order costs nothing.
#include "batch/read_batch.hpp"

#include "base/fault.hpp"
#include "batch/process_pool.hpp"
#include "batch/thread_pool.hpp"

namespace vellory::batch {

std::vector<Result<Book>> read_batch(const std::vector<std::string>& paths,
                                     std::optional<uint64_t> workers, const ReadOne& read_one) {
    auto read_path = [&](std::size_t i) { return read_one(paths[i]); };
    if (!workers) {
        auto pool = process_thread_pool();
        if (!pool) raise_fault(pool.error());
        return (*pool)->map(paths.size(), read_path);
    }
    auto pool = ThreadPool::create(*workers);
    if (!pool) raise_fault("Failed to build thread pool: " + pool.error());
    return pool->map(paths.size(), read_path);
}

}  // namespace vellory::batch
