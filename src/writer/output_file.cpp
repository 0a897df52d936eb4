// OutputFile: the temporary name is ".vellory-" + sixteen random hexadecimal
// digits, 25 bytes whatever the target's name, so a target of any name a
// directory takes (up to 255 bytes) gets one beside it. It is created
// exclusively (O_EXCL), so it can never take over another file; an existing
// name is simply tried again with new digits.
#include "writer/output_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "zip/error.hpp"

namespace vellory {
namespace {

EpubError os_error(int err) { return EpubError::io(zip::os_error_text(err)); }

int open_in_place(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

uint64_t random_bits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        struct timespec t;
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        bits ^= static_cast<uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid()) << 32;
    }
    return bits;
}

// A new file beside `target`, or -1 with errno set.
int create_beside(const std::string& target, std::string& temp_path) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".vellory-%016llx", static_cast<unsigned long long>(random_bits()));
        temp_path = dir + name;
        int fd;
        do {
            fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

Result<OutputFile> OutputFile::open(std::string_view path_text) {
    if (std::memchr(path_text.data(), '\0', path_text.size()))
        return fail(EpubError::io("file name contained an unexpected NUL byte"));
    std::string path(path_text);

    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    bool absent = !exists && errno == ENOENT;
    struct stat lst;
    bool dangling_link = absent && ::lstat(path.c_str(), &lst) == 0;
    // A regular file that may not be written is left to the plain open, so
    // the write fails as it would have rather than replacing the file.
    bool replaceable = exists && S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
    if (replaceable || (absent && !dangling_link)) {
        std::string target = path;
        if (exists) {
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                target = real;
                ::free(real);
            }
        }
        std::string temp;
        int fd = create_beside(target, temp);
        if (fd >= 0) {
            if (exists) ::fchmod(fd, st.st_mode & 07777);
            return OutputFile(fd, std::move(temp), std::move(target));
        }
        // No new file can be made there: write in place, as a plain write would.
    }
    int fd = open_in_place(path);
    if (fd < 0) return fail(os_error(errno));
    return OutputFile(fd, std::string(), std::move(path));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_path_(std::move(other.temp_path_)),
      target_path_(std::move(other.target_path_)) {
    other.temp_path_.clear();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

Result<void> OutputFile::commit() {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return fail(os_error(errno));
    if (temp_path_.empty()) return {};
    if (::rename(temp_path_.c_str(), target_path_.c_str()) != 0) return fail(os_error(errno));
    temp_path_.clear();
    return {};
}

}  // namespace vellory
