// Default size of a thread pool.
//
// A pool asked for "the default size" takes it from two environment settings:
// VELLORY_NUM_THREADS first and, only when that one is absent or unreadable,
// the older VELLORY_MAX_THREADS. A setting is readable when it is a decimal
// count in ASCII digits, optionally preceded by a single "+", with no spaces
// and no other sign, whose value fits in 64 bits. The primary setting's 0
// means "one thread per processor"; the fallback's 0 is simply not a size.
// Whatever is chosen is capped at `max_pool_threads`.
//
// The choice itself is a pure function of the two texts and the processor
// count, so it can be checked without touching the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vellory::batch {

inline constexpr std::size_t max_pool_threads = 65535;
inline constexpr const char* primary_thread_count_setting = "VELLORY_NUM_THREADS";
inline constexpr const char* fallback_thread_count_setting = "VELLORY_MAX_THREADS";

// The value of a count written as above; none for anything else
// (empty text, blanks, "-", two "+", non-ASCII digits, 2^64 or more).
std::optional<uint64_t> parse_thread_count(std::string_view text);

// The pool size the two settings (none when unset) give on a machine with
// `processors` processors. Always in 1..max_pool_threads.
std::size_t choose_pool_size(std::optional<std::string_view> primary,
                             std::optional<std::string_view> fallback,
                             std::size_t processors);

// The processors this process may run on (its CPU affinity mask); 1 when that
// cannot be determined.
std::size_t available_processors();

// choose_pool_size applied to the environment as it is now.
std::size_t default_pool_size();

}  // namespace vellory::batch
