// The two sinks. The buffer grows by doubling (realloc, so a large archive's
// growth moves pages rather than copying them); the file is written with
// write(2), retried on EINTR and on short writes.
//
// The buffer is not advised for huge pages: the advice covers only the
// aligned middle of the mapping and so splits it, the kernel then refuses to
// move the split mapping, and every later growth becomes a copy that briefly
// holds the archive twice. Compression, not page faults, is what a write
// spends its time on.
#include "zip/sink.hpp"

#include <unistd.h>

#include <cerrno>

namespace vellory::zip {

uint8_t* Sink::tail(size_t n) {
    scratch_.clear();
    scratch_.reserve(n);
    return scratch_.data();
}

std::expected<void, SinkFailure> Sink::commit_tail(size_t record, size_t data) {
    if (auto r = append({scratch_.data(), record}, false); !r) return r;
    if (data == 0) return {};
    return append({scratch_.data() + record, data}, true);
}

BufferSink::BufferSink(size_t expected_size) {
    if (expected_size) make_room(expected_size);
}

void BufferSink::make_room(size_t n) {
    size_t needed = bytes_.size() + n;
    if (needed <= bytes_.capacity()) return;
    size_t grown = bytes_.capacity() < 4096 ? 4096 : bytes_.capacity() * 2;
    bytes_.reserve(grown > needed ? grown : needed);
}

std::expected<void, SinkFailure> BufferSink::append(std::span<const uint8_t> bytes, bool) {
    make_room(bytes.size());
    bytes_.append(bytes.data(), bytes.size());
    return {};
}

uint8_t* BufferSink::tail(size_t n) {
    make_room(n);
    return bytes_.data() + bytes_.size();
}

std::expected<void, SinkFailure> BufferSink::commit_tail(size_t record, size_t data) {
    bytes_.resize_uninitialized(bytes_.size() + record + data);
    return {};
}

std::expected<void, SinkFailure> FileSink::append(std::span<const uint8_t> bytes, bool is_data) {
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SinkFailure{errno, is_data});
        }
        p += n;
        left -= static_cast<size_t>(n);
        position_ += static_cast<uint64_t>(n);
    }
    return {};
}

}  // namespace vellory::zip
