// Errors of the ZIP archive layer.
//
// Two kinds travel out of src/zip. An archive error says the archive cannot be
// used as asked: opening failed, a name is absent, an entry is refused at
// lookup, or its local header is unusable. An I/O error says that reading or
// checking an entry's data failed ("Invalid checksum", "corrupt deflate
// stream", or an operating-system error). The texts are complete messages;
// the reader wraps them unchanged in EpubError::Zip and EpubError::Io.
//
// Archive texts take one of these shapes:
//   "invalid Zip archive: " + detail       the archive is malformed
//   "unsupported Zip archive: " + detail   it uses something we do not support
//   "i/o error: " + text                   reading the archive's records failed
//   "specified file not found in archive", "provided password is incorrect"
#pragma once

#include <string>
#include <string_view>

namespace vellory::zip {

struct Error {
    enum class Kind { Archive, Io } kind;
    std::string text;

    static Error invalid(std::string_view detail) { return {Kind::Archive, "invalid Zip archive: " + std::string(detail)}; }
    static Error unsupported(std::string_view detail) {
        return {Kind::Archive, "unsupported Zip archive: " + std::string(detail)};
    }
    static Error archive_io(std::string_view text) { return {Kind::Archive, "i/o error: " + std::string(text)}; }
    static Error io(std::string text) { return {Kind::Io, std::move(text)}; }
};

// The operating system's description of `err` + " (os error " + err + ")",
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace vellory::zip
