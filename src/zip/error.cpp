// Operating-system error texts: strerror's description followed by the
// number, so a message names both what went wrong and the errno behind it.
#include "zip/error.hpp"

#include <cstring>

namespace vellory::zip {
namespace {

// strerror_r comes in two flavours; both are handled so the text is always
// taken from the thread-safe call.
[[maybe_unused]] const char* pick(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] const char* pick(const char* text, const char*) { return text; }

}  // namespace

std::string os_error_text(int err) {
    char buf[256];
    buf[0] = '\0';
    const char* text = pick(strerror_r(err, buf, sizeof buf), buf);
    std::string out = text && *text ? text : "Unknown error " + std::to_string(err);
    out += " (os error ";
    out += std::to_string(err);
    out += ')';
    return out;
}

}  // namespace vellory::zip
