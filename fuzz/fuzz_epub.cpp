// Fuzz target: reading a whole publication from bytes.
//
// The first byte picks the read options (lazy, ignore the NCX, ignore the
// navigation document); the rest is the archive. After a successful read
// every item's content is touched (for lazy books this runs the loader),
// the table of contents and the metadata are walked, and the book is
// validated and converted to Markdown, as a user of a read book would.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "reader/read_epub.hpp"
#include "touch_book.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vellory::ReadOptions options = fuzzing::options_from(data[0]);
    auto book = vellory::read_epub_from_bytes(std::span<const uint8_t>(data + 1, size - 1), options);
    if (!book) return 0;
    return fuzzing::touch_book(*book) == static_cast<size_t>(-1);
}
