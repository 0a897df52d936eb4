// Asking the kernel for transparent huge pages on a large buffer that has not
// been written yet. Filling such a buffer then takes a few hundred page
// faults instead of tens of thousands, which for whole archives and long
// Markdown texts is a sizeable part of the work. Buffers under a few huge
// pages are left alone; the advice is only a hint and failures are ignored.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace vellory {

inline void advise_huge_pages(void* data, size_t size) noexcept {
    constexpr size_t kHuge = size_t{2} << 20;
    if (size < 2 * kHuge) return;
    auto begin = reinterpret_cast<uintptr_t>(data);
    uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    uintptr_t last = (begin + size) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vellory
