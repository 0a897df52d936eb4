// Positioned reads over memory or a file descriptor (see source.hpp).
#include "zip/source.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vellory::zip {

std::expected<size_t, int> Source::read_at(uint64_t offset, void* dst, size_t n) const {
    // An offset at or past the fixed size reads nothing and is not an error, so a caller past the
    // end simply gets 0 bytes.
    if (offset >= size_) return 0;
    // Clamps the request to the end of the data: size 100, offset 90, n 20 copies 10 bytes.
    if (n > size_ - offset) n = static_cast<size_t>(size_ - offset);
    if (in_memory()) {
        if (n) std::memcpy(dst, base_ + offset, n);
        return n;
    }
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(dst);
    while (done < n) {
        // Each retry reads at offset + done into out + done, so after a short read the next call
        // resumes where the last one stopped.
        ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (got == 0) break;  // the file ended early: it shrank since opening
        done += static_cast<size_t>(got);
    }
    return done;
}

std::expected<std::span<const uint8_t>, int> Source::view(uint64_t offset, size_t n, ByteBuffer& scratch) const {
    if (in_memory()) {
        if (offset >= size_) return std::span<const uint8_t>{};
        if (n > size_ - offset) n = static_cast<size_t>(size_ - offset);
        return std::span<const uint8_t>(base_ + offset, n);
    }
    scratch.clear();
    scratch.reserve(n);
    // Reads into the reserved room, then sizes the buffer to what came back, so the view never
    // covers unread bytes.
    auto got = read_at(offset, scratch.data(), n);
    if (!got) return std::unexpected(got.error());
    scratch.resize_uninitialized(*got);
    return scratch.span();
}

}  // namespace vellory::zip
