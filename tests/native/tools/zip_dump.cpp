// zip_dump: opens an archive with the library's ZIP reader and prints what it
// sees, for Python tests to compare with zipfile.
//
//   zip_dump (file|memory) ARCHIVE [NAME...]
//
// Output is a series of framed records "<tag> <length>\n<payload>\n":
//   open-error  the archive error text (nothing else follows)
//   entry       an entry name, in central-directory order, followed by
//   info        "<uncompressed> <compressed> <crc32> <method> <flags> <aes>"
//   read        a name passed to read_archive_entry (every entry's name when
//               no NAME is given), followed by
//   data        the entry's bytes, or
//   error       the EpubError's display text
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "reader/archive_entry.hpp"
#include "zip/archive.hpp"

namespace {

void record(std::string_view tag, std::string_view payload) {
    std::string head = std::string(tag) + " " + std::to_string(payload.size()) + "\n";
    std::fwrite(head.data(), 1, head.size(), stdout);
    if (!payload.empty()) std::fwrite(payload.data(), 1, payload.size(), stdout);
    std::fputc('\n', stdout);
}

bool slurp(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using vellory::zip::Archive;
    if (argc < 3) {
        std::fprintf(stderr, "usage: zip_dump (file|memory) ARCHIVE [NAME...]\n");
        return 2;
    }
    const bool from_file = std::strcmp(argv[1], "file") == 0;
    std::vector<uint8_t> bytes;
    int fd = -1;
    std::expected<Archive, vellory::zip::Error> archive = std::unexpected(vellory::zip::Error{});
    if (from_file) {
        fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror("open");
            return 2;
        }
        archive = Archive::open_file(fd);
    } else {
        if (!slurp(argv[2], bytes)) {
            std::perror("read");
            return 2;
        }
        archive = Archive::open_memory(bytes);
    }
    if (!archive) {
        record("open-error", archive.error().text);
    } else {
        std::vector<std::string> names;
        for (const auto& e : archive->entries()) {
            record("entry", e.name);
            record("info", std::to_string(e.uncompressed_size) + " " + std::to_string(e.compressed_size) + " " +
                               std::to_string(e.crc32) + " " + std::to_string(e.method) + " " +
                               std::to_string(e.flags) + " " + (e.aes_marker ? "1" : "0"));
            if (argc == 3) names.emplace_back(e.name);
        }
        for (int i = 3; i < argc; ++i) names.emplace_back(argv[i]);
        for (const auto& name : names) {
            record("read", name);
            auto data = vellory::read_archive_entry(*archive, name);
            if (data)
                record("data", data->view());
            else
                record("error", data.error().display());
        }
    }
    if (fd >= 0) ::close(fd);
    return 0;
}
