// Reading many publications at once: one read per path, run on a thread pool,
// each outcome kept in the slot of its path.
//
// The pool is the process-wide one when no worker count is given, otherwise a
// pool made for this call alone and shut down before the call returns: n
// threads (0 meaning the default size), but never more than 65,535 nor more
// than there are paths, so an empty list starts none. Every path is read, even
// after another has failed; the same path given twice is read twice. Larger
// files are started first, so that one long read does not finish alone at the end.
//
// Touches no Python object, so callers may run it with the interpreter lock
// released.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/book.hpp"
#include "model/epub_error.hpp"

namespace vellory::batch {

// Reads one path; called from the pool's threads, several at a time.
using ReadOne = std::function<Result<Book>(const std::string& path)>;

// One outcome per path, in the order of `paths`.
// Throws InternalFault (already reported) when the pool cannot be had:
// "Failed to build thread pool: ..." for a per-call pool, a text starting
// "The global thread pool has not been initialized." for the process-wide one.
// An exception thrown by `read_one` is rethrown here once every read has stopped.
std::vector<Result<Book>> read_batch(const std::vector<std::string>& paths,
                                     std::optional<uint64_t> workers, const ReadOne& read_one);

}  // namespace vellory::batch
