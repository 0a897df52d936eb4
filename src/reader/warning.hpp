// Warnings of the reader on standard error. Each is one whole line,
// "Warning: " + text + "\n", handed to the system in a single write so that
// lines from concurrent reads never interleave. A warning that cannot be
// written is dropped.
#pragma once

#include <string_view>

namespace vellory {

void write_warning(std::string_view text) noexcept;

}  // namespace vellory
