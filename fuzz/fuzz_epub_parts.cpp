// Fuzz target: reading a publication whose documents come from the input.
//
// Mutating a packed archive mostly breaks checksums, so the reader's later
// stages (package, navigation, NCX, content) are rarely reached. This target
// packs the archive itself from "@@name" sections of the input (see
// pack_parts.hpp), so every mutation of a document reaches the parser of
// that document. The options byte and what is checked afterwards are those
// of fuzz_epub.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack_parts.hpp"
#include "reader/read_epub.hpp"
#include "touch_book.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vellory::ReadOptions options = fuzzing::options_from(data[0]);
    std::vector<uint8_t> archive = fuzzing::pack_input(data + 1, size - 1);
    auto book = vellory::read_epub_from_bytes(archive, options);
    if (!book) return 0;
    return fuzzing::touch_book(*book) == static_cast<size_t>(-1);
}
