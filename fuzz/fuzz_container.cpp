// Fuzz target: locating the package document in a container document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reader/container.hpp"
#include "unicode/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text =
        vellory::unicode::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    auto path = vellory::find_rootfile_path(text);
    return path ? static_cast<int>(path->size() > text.size()) : 0;
}
