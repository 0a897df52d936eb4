// One warning line, one write(2): the line is built whole first, and a
// partial write is continued, so concurrent reads never interleave lines.
#include "reader/warning.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vellory {

void write_warning(std::string_view text) noexcept {
    try {
        std::string line;
        line.reserve(text.size() + 10);
        line.append("Warning: ");
        line.append(text);
        line.push_back('\n');
        size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    } catch (...) {
        // Out of memory while building the line: the warning is dropped.
    }
}

}  // namespace vellory
