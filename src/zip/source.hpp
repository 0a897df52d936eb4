// Where an archive's bytes come from: a read-only range in memory, or an open
// file read by positioned reads (pread). Neither keeps a read position, so a
// const source may be read from many threads at once. The size is fixed when
// the archive is opened; a file that shrinks afterwards gives short reads,
// never reads outside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "base/byte_buffer.hpp"

namespace vellory::zip {

class Source {
public:
    static Source memory(std::span<const uint8_t> bytes) { return Source(bytes.data(), bytes.size(), -1); }
    static Source file(int fd, uint64_t size) { return Source(nullptr, size, fd); }

    uint64_t size() const noexcept { return size_; }
    bool in_memory() const noexcept { return fd_ < 0; }
    // The memory range itself (memory sources only).
    const uint8_t* base() const noexcept { return base_; }

    // Copies up to `n` bytes at `offset` into `dst`; returns how many were
    // copied (fewer at the end of the data) or the errno of a failed read.
    std::expected<size_t, int> read_at(uint64_t offset, void* dst, size_t n) const;

    // A view of `n` bytes at `offset`: in place for memory, read into
    // `scratch` for a file. The caller has checked offset + n <= size().
    // A short read (file shrunk) gives a shorter view; errno on failure.
    std::expected<std::span<const uint8_t>, int> view(uint64_t offset, size_t n, ByteBuffer& scratch) const;

private:
    Source(const uint8_t* base, uint64_t size, int fd) : base_(base), size_(size), fd_(fd) {}

    const uint8_t* base_;
    uint64_t size_;
    int fd_;
};

}  // namespace vellory::zip
