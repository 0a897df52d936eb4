// Where a written archive goes: one growing buffer in memory, or a file.
//
// The archive writer only ever appends. Each entry is compressed as one
// buffer before its local header is written, so the header goes out already
// complete (CRC-32 and sizes filled in) and nothing is sought back to. An
// entry whose bytes the writer produces itself (its header, its compressed
// data) is made straight in the sink's own room where the sink has any
// (`tail`), so the in-memory archive is built without a second copy; a file
// sink hands out one scratch buffer instead, reused from entry to entry.
//
// Failures are errno values, and a sink says whether they hit a record
// (header, directory) or an entry's data: the two are reported differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "base/byte_buffer.hpp"

namespace vellory::zip {

struct SinkFailure {
    int error;          // errno
    bool in_data;       // while writing an entry's data (else a header or record)
};

class Sink {
public:
    virtual ~Sink() = default;

    // Bytes appended so far.
    virtual uint64_t position() const noexcept = 0;

    // Appends record bytes (a header, the directory) or an entry's data.
    virtual std::expected<void, SinkFailure> append(std::span<const uint8_t> bytes, bool is_data) = 0;

    // Room for `n` bytes to be appended in place; `commit_tail` then appends
    // the first `record` bytes of it as a record and the `data` bytes after
    // them as entry data. Throws std::bad_alloc when the room cannot be had.
    virtual uint8_t* tail(size_t n);
    virtual std::expected<void, SinkFailure> commit_tail(size_t record, size_t data);

protected:
    ByteBuffer scratch_;
};

// The archive in one growing buffer, taken out whole at the end. Appending
// fails only by std::bad_alloc.
class BufferSink final : public Sink {
public:
    explicit BufferSink(size_t expected_size = 0);

    uint64_t position() const noexcept override { return bytes_.size(); }
    std::expected<void, SinkFailure> append(std::span<const uint8_t> bytes, bool is_data) override;
    uint8_t* tail(size_t n) override;
    std::expected<void, SinkFailure> commit_tail(size_t record, size_t data) override;

    const ByteBuffer& bytes() const noexcept { return bytes_; }
    ByteBuffer take() noexcept { return std::move(bytes_); }

private:
    void make_room(size_t n);
    ByteBuffer bytes_;
};

// An open file descriptor written sequentially from where it stands; the
// descriptor is not owned.
class FileSink final : public Sink {
public:
    explicit FileSink(int fd) : fd_(fd) {}

    uint64_t position() const noexcept override { return position_; }
    std::expected<void, SinkFailure> append(std::span<const uint8_t> bytes, bool is_data) override;

private:
    int fd_;
    uint64_t position_ = 0;
};

}  // namespace vellory::zip
