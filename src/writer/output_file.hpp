// The file a book is written to, replaced only once the archive is whole.
//
// When the target is absent or a regular file, the archive is written to a
// new file beside it (same directory, a short hidden name with random
// characters) and renamed over the target on `commit`, so a write that fails
// part-way (a duplicate entry name, a full disk) leaves an existing file as
// it was and no partial file behind. A path through symbolic links replaces
// the file they lead to. A new file gets mode 0666 less the process's umask;
// a replaced file keeps its mode. Anything else (a FIFO, a device, a
// dangling link), and a directory where no new file can be made, is opened
// and truncated in place, as a plain write would; a failure while writing
// then leaves a partial file. The writer makes every refusal it can know
// up front before opening, so only a failing write (a full disk, a size
// limit) can do that.
#pragma once

#include <string>
#include <string_view>

#include "model/epub_error.hpp"

namespace vellory {

class OutputFile {
public:
    // Errors: EpubError::Io with the system error's text.
    static Result<OutputFile> open(std::string_view path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;
    // Without a commit: closes the file and removes a new file.
    ~OutputFile();

    int fd() const noexcept { return fd_; }

    // Closes the file and puts it in place; EpubError::Io on failure.
    Result<void> commit();

private:
    OutputFile(int fd, std::string temp_path, std::string target_path)
        : fd_(fd), temp_path_(std::move(temp_path)), target_path_(std::move(target_path)) {}

    int fd_;
    std::string temp_path_;    // empty when written in place
    std::string target_path_;
};

}  // namespace vellory
