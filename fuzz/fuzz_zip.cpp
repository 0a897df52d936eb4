// Fuzz target: the ZIP reader over arbitrary bytes.
//
// Opens the bytes twice, as an in-memory archive and as a file (an anonymous
// memory file read with pread), then looks up and reads every entry of the
// central directory through both. The two sources must agree on everything:
// whether the archive opens, its entries, and each lookup's and read's
// outcome and bytes; any difference aborts. Reads are capped at 4 MiB so that
// a single input stays fast; the cap path itself is part of what is exercised.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/byte_buffer.hpp"
#include "zip/archive.hpp"

namespace {

constexpr uint64_t kReadCap = 4u << 20;

void check(bool ok) {
    if (!ok) std::abort();
}

int file_with(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz_zip", MFD_CLOEXEC);
    check(fd >= 0);
    check(ftruncate(fd, 0) == 0);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        check(n > 0);
        done += static_cast<size_t>(n);
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vellory::zip::Archive;
    auto memory = Archive::open_memory(std::span<const uint8_t>(data, size));
    auto file = Archive::open_file(file_with(data, size));
    check(memory.has_value() == file.has_value());
    if (!memory) {
        check(memory.error().text == file.error().text);
        return 0;
    }
    auto entries = memory->entries();
    check(entries.size() == file->entries().size());
    uint64_t total = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const auto& twin = file->entries()[i];
        check(entry.name == twin.name && entry.local_header_offset == twin.local_header_offset);
        // A lookup by name finds this entry or a later one of the same name.
        check(memory->find(entry.name) != nullptr);
        (void)memory->locate(entry.name);
        auto located = memory->locate(entry);
        auto located_twin = file->locate(twin);
        check(located.has_value() == located_twin.has_value());
        if (!located) {
            check(located.error().text == located_twin.error().text);
            continue;
        }
        check(located->data_offset == located_twin->data_offset && located->data_length == located_twin->data_length);
        vellory::ByteBuffer out, out_twin;
        auto report = memory->read(*located, out, kReadCap);
        auto report_twin = file->read(*located_twin, out_twin, kReadCap);
        check(report.has_value() == report_twin.has_value());
        if (!report) continue;
        check(report->cap_exceeded == report_twin->cap_exceeded && out.view() == out_twin.view());
        if (!report->cap_exceeded) total += out.size();
        if (total > 64 * kReadCap) break;  // many entries over one region: enough
    }
    return 0;
}
