// Batch reading of EPUB files: every path read with the same reading pipeline
// as a single read (never lazily, so no content is left to load later), on a
// thread pool, one outcome per path in input order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/book.hpp"
#include "model/epub_error.hpp"
#include "reader/read_epub.hpp"

namespace vellory {

// workers: none for the process-wide pool, otherwise a pool for this call of
// n threads (0: the default size), at most 65,535 and at most one per path.
// Each slot holds the book or the EpubError of read_epub_from_path for its
// path. Throws InternalFault when the pool cannot be had, and rethrows a fault
// of any one read once all reads have stopped (see batch/read_batch.hpp).
std::vector<Result<Book>> read_epubs(const std::vector<std::string>& paths, std::optional<uint64_t> workers,
                                     ReadOptions options);

}  // namespace vellory
