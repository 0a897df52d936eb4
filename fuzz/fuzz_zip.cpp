// Fuzz target: the ZIP reader over arbitrary bytes.
//
// Opens the bytes as an in-memory archive, then looks up and reads every
// entry of the central directory, both through the entry record and by name.
// Reads are capped at 4 MiB so that a single input stays fast; the cap path
// itself is part of what is exercised.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_buffer.hpp"
#include "zip/archive.hpp"

namespace {
constexpr uint64_t kReadCap = 4u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vellory::zip::Archive;
    auto archive = Archive::open_memory(std::span<const uint8_t>(data, size));
    if (!archive) return 0;
    uint64_t total = 0;
    for (const auto& entry : archive->entries()) {
        // A lookup by name finds this entry or a later one of the same name.
        (void)archive->find(entry.name);
        (void)archive->locate(entry.name);
        auto located = archive->locate(entry);
        if (!located) continue;
        vellory::ByteBuffer out;
        auto report = archive->read(*located, out, kReadCap);
        if (report && !report->cap_exceeded) total += out.size();
        if (total > 64u * kReadCap) break;  // many entries over one region: enough
    }
    return 0;
}
