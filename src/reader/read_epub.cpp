// The two sources of a read. An eager read from a path keeps the file open
// and lets the archive read it by positioned reads; it never holds the whole
// file. A lazy read needs the whole archive in memory for later loads: from
// a path the file is read once into the buffer that the items then share;
// from bytes the caller's bytes are copied once. In both cases the archive
// index built over that shared copy serves the read and every later load.
#include "reader/read_epub.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "base/huge_pages.hpp"
#include "reader/pipeline.hpp"
#include "reader/shared_archive.hpp"
#include "zip/archive.hpp"

namespace vellory {
namespace {

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Reserves room for a whole archive, on huge pages when it is large.
void reserve_archive(ByteBuffer& bytes, size_t n) {
    bytes.reserve(n);
    advise_huge_pages(bytes.data(), n);
}

EpubError os_error(int err) { return EpubError::io(zip::os_error_text(err)); }

Result<FileHandle> open_for_reading(std::string_view path) {
    if (std::memchr(path.data(), '\0', path.size()))
        return fail(EpubError::io("file name contained an unexpected NUL byte"));
    std::string zpath(path);
    int fd;
    do {
        fd = ::open(zpath.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(os_error(errno));
    return Result<FileHandle>(std::in_place, fd);
}

// The whole file, in one buffer reserved at the size the system reports.
Result<ByteBuffer> read_whole_file(std::string_view path) {
    auto file = open_for_reading(path);
    if (!file) return fail(std::move(file.error()));
    ByteBuffer bytes;
    struct stat st;
    if (::fstat(file->get(), &st) == 0 && st.st_size > 0) {
        try {
            reserve_archive(bytes, static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            return fail(EpubError::io("out of memory"));
        }
    }
    // Read into the reserved room; once it is full, probe through a small
    // scratch block so that a file of the reported size is never regrown.
    uint8_t scratch[16384];
    for (;;) {
        size_t room = bytes.capacity() - bytes.size();
        uint8_t* dst = room ? bytes.data() + bytes.size() : scratch;
        ssize_t n = ::read(file->get(), dst, room ? room : sizeof scratch);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (n == 0) break;
        if (room) {
            bytes.resize_uninitialized(bytes.size() + static_cast<size_t>(n));
        } else {
            try {
                bytes.append(scratch, static_cast<size_t>(n));
            } catch (const std::bad_alloc&) {
                return fail(EpubError::io("out of memory"));
            }
        }
    }
    return bytes;
}

Result<Book> read_lazily(ByteBuffer bytes, const ReadOptions& options) {
    auto shared = SharedArchive::open(std::move(bytes));
    if (!shared) return fail(std::move(shared.error()));
    std::shared_ptr<const SharedArchive> archive = std::move(*shared);
    // The read's own reference ends with this call; the items keep theirs.
    return run_pipeline(archive->archive(), options, archive);
}

}  // namespace

Result<Book> read_epub_from_path(std::string_view path, ReadOptions options) {
    if (options.lazy) {
        auto bytes = read_whole_file(path);
        if (!bytes) return fail(std::move(bytes.error()));
        return read_lazily(std::move(*bytes), options);
    }
    auto file = open_for_reading(path);
    if (!file) return fail(std::move(file.error()));
    auto archive = zip::Archive::open_file(file->get());
    if (!archive) return fail(EpubError::zip(std::move(archive.error().text)));
    return run_pipeline(*archive, options, nullptr);
}

Result<Book> read_epub_from_bytes(std::span<const uint8_t> data, ReadOptions options) {
    if (options.lazy) {
        ByteBuffer copy;
        reserve_archive(copy, data.size());
        copy.append(data.data(), data.size());
        return read_lazily(std::move(copy), options);
    }
    auto archive = zip::Archive::open_memory(data);
    if (!archive) return fail(EpubError::zip(std::move(archive.error().text)));
    return run_pipeline(*archive, options, nullptr);
}

}  // namespace vellory
