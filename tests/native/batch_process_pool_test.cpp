// The process-wide pool: built once and kept, a failed build is final, and a
// forked child gets a pool of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "batch/process_pool.hpp"

using namespace vellory::batch;

TEST(BatchProcessPool, BuiltOnFirstUseAndKept) {
    auto first = process_thread_pool();
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = process_thread_pool();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
    EXPECT_GE((*first)->thread_count(), 1u);
    EXPECT_EQ((*first)->map(5, [](std::size_t i) { return i + 1; }), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
}

TEST(BatchProcessPool, FailedBuildIsNeverRetriedAndAlwaysReportsTheSame) {
    int builds = 0;
    LazyPool slot([&]() -> std::expected<ThreadPool, std::string> {
        ++builds;
        return std::unexpected("no threads today");
    });
    auto first = slot.get();
    auto second = slot.get();
    ASSERT_FALSE(first.has_value());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(first.error(), "The global thread pool has not been initialized. no threads today");
    EXPECT_EQ(second.error(), first.error());
    EXPECT_EQ(builds, 1);
}

TEST(BatchProcessPool, ForkedChildBuildsItsOwnPool) {
    // The parent's pool has live threads; the child has none of them, so a loop
    // on an inherited pool would never finish. The alarm turns that hang into a
    // failed child instead of a stuck test.
    ASSERT_TRUE(process_thread_pool().has_value());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        auto pool = process_thread_pool();
        if (!pool) _exit(2);
        auto values = (*pool)->map(100, [](std::size_t i) { return i * 3; });
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] != i * 3) _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's pool still serves the parent.
    EXPECT_EQ((*process_thread_pool())->map(2, [](std::size_t i) { return i; }), (std::vector<std::size_t>{0, 1}));
}
