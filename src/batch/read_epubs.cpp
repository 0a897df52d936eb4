// Batch reading of EPUB files on the thread pool; see read_epubs.hpp.
#include "batch/read_epubs.hpp"

#include "batch/read_batch.hpp"

namespace vellory {

std::vector<Result<Book>> read_epubs(const std::vector<std::string>& paths, std::optional<uint64_t> workers,
                                     ReadOptions options) {
    options.lazy = false;
    return batch::read_batch(paths, workers,
                             [options](const std::string& path) { return read_epub_from_path(path, options); });
}

}  // namespace vellory
