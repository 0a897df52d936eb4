// Default pool size from the environment; see pool_size.hpp for the rules.
// Reading the settings happens each time a default-sized pool is built, so a
// process that changes its environment sees the change in its next pool.
#include "batch/pool_size.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vellory::batch {

std::optional<uint64_t> parse_thread_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::size_t choose_pool_size(std::optional<std::string_view> primary,
                             std::optional<std::string_view> fallback,
                             std::size_t processors) {
    const uint64_t cpus = std::max<uint64_t>(processors, 1);
    uint64_t size = cpus;
    std::optional<uint64_t> count = primary ? parse_thread_count(*primary) : std::nullopt;
    if (count) {
        size = *count >= 1 ? *count : cpus;
    } else if (fallback) {
        count = parse_thread_count(*fallback);
        if (count && *count >= 1) size = *count;
    }
    return static_cast<std::size_t>(std::min<uint64_t>(size, max_pool_threads));
}

std::size_t available_processors() {
    // The kernel refuses a mask smaller than its own, so grow the mask until it
    // fits (machines with more than 1024 processors need more than cpu_set_t).
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 1;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int rc = sched_getaffinity(0, bytes, set);
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const bool too_small = rc != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? static_cast<std::size_t>(count) : 1;
        if (!too_small) return 1;
    }
    return 1;
}

namespace {
std::optional<std::string_view> setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}
}  // namespace

std::size_t default_pool_size() {
    return choose_pool_size(setting(primary_thread_count_setting),
                            setting(fallback_thread_count_setting), available_processors());
}

}  // namespace vellory::batch
