// Default pool size: reading the two settings and choosing between them.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "batch/pool_size.hpp"

using namespace vellory::batch;

// Going by this table, parse_thread_count accepts at most one leading "+" and then ASCII decimal
// digits only, leading zeros included, as long as the value fits in 64 bits. A minus sign, even on
// zero, gives no value. So do white space on either side, a hex prefix, an exponent and any
// non-ASCII digit.
TEST(BatchPoolSize, CountsAreReadOnlyWhenWrittenAsPlainDecimal) {
    struct Case { std::string_view text; std::optional<uint64_t> value; };
    const Case cases[] = {
        {"0", 0}, {"8", 8}, {"+8", 8}, {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},   // 2^64 overflows
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"++8", std::nullopt},
        {"-1", std::nullopt}, {"-0", std::nullopt}, {" 8", std::nullopt},
        {"8 ", std::nullopt}, {"8\n", std::nullopt}, {"0x10", std::nullopt},
        {"1e3", std::nullopt}, {"\xd9\xa3", std::nullopt},  // Arabic-Indic digit three
    };
    // The quotes in the message make the empty and white-space cases visible when one fails.
    for (const Case& c : cases) EXPECT_EQ(parse_thread_count(c.text), c.value) << '"' << c.text << '"';
}

// The two settings fail in different ways. A primary of "0" selects the processor count and the
// fallback is never consulted. A fallback of "0" counts as unusable, and so does an unreadable
// value in either setting; both also end at the processor count. Large values are cut to
// max_pool_threads.
TEST(BatchPoolSize, PrimarySettingWinsAndFallbackIsReadOnlyWhenPrimaryUnusable) {
    using T = std::optional<std::string_view>;
    struct Case { T primary; T fallback; std::size_t expected; };
    // Six appears as no setting in the table, so a result of six can only have come from the
    // processor count.
    const std::size_t cpus = 6;
    const Case cases[] = {
        {std::nullopt, std::nullopt, cpus},
        {"3", std::nullopt, 3},
        {"3", "5", 3},
        {"0", "5", cpus},            // primary 0 means the processor count, fallback not read
        {"x", "5", 5},               // unreadable primary falls back
        {"", "5", 5},
        {std::nullopt, "5", 5},
        {std::nullopt, "0", cpus},   // fallback 0 is not a size
        {std::nullopt, "-2", cpus},
        {"-2", "junk", cpus},
        {"70000", std::nullopt, max_pool_threads},
        {std::nullopt, "18446744073709551615", max_pool_threads},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_pool_size(c.primary, c.fallback, cpus), c.expected)
            << (c.primary ? *c.primary : "<unset>") << " / " << (c.fallback ? *c.fallback : "<unset>");
    }
}

TEST(BatchPoolSize, UnknownOrHugeProcessorCountStaysWithinBounds) {
    // A processor count of zero still yields one thread, with or without a primary of "0", and
    // 100000 processors is cut to max_pool_threads.
    EXPECT_EQ(choose_pool_size(std::nullopt, std::nullopt, 0), 1u);
    EXPECT_EQ(choose_pool_size("0", std::nullopt, 0), 1u);
    EXPECT_EQ(choose_pool_size(std::nullopt, std::nullopt, 100000), max_pool_threads);
    // Only a lower bound is checked, since the real count depends on the machine.
    EXPECT_GE(available_processors(), 1u);
}
