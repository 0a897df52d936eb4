// Thread pool: thread start-up and its failure, hand-out of indices, results
// by index, faults carried back to the caller, and several callers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/pool_size.hpp"
#include "batch/thread_pool.hpp"

using namespace vellory::batch;
using namespace std::chrono_literals;

namespace {

// Spins until `done` holds or the time is up; reports whether it held.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = 10s) {
    // The limit is measured on steady_clock, so changes to the wall clock cannot stretch or
    // shorten it.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is tested before the time each round, so a condition that holds once the
        // limit has passed still reports true.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

ThreadPool make_pool(uint64_t threads) {
    auto pool = ThreadPool::create(threads);
    EXPECT_TRUE(pool.has_value()) << pool.error();
    return std::move(*pool);
}

}  // namespace

// The table requires that 65535 is kept as given, that 1,000,000 and UINT64_MAX are cut to
// max_pool_threads, and that 0 stands for default_pool_size().
TEST(BatchThreadPool, ThreadCountIsCappedAndZeroMeansDefaultSize) {
    struct Case { uint64_t requested; std::size_t threads; };
    const Case cases[] = {
        {0, default_pool_size()}, {1, 1}, {7, 7}, {65535, 65535},
        {1'000'000, max_pool_threads}, {UINT64_MAX, max_pool_threads},
    };
    for (const Case& c : cases) {
        std::size_t launched = 0;
        // Counts the starts without starting anything.
        auto pool = ThreadPool::create(c.requested, [&](std::function<void()>) { ++launched; });
        ASSERT_TRUE(pool.has_value());
        EXPECT_EQ(pool->thread_count(), c.threads) << c.requested;
        EXPECT_EQ(launched, c.threads) << c.requested;
    }
}

TEST(BatchThreadPool, FailedThreadStartStopsStartedThreadsAndDescribesFailure) {
    std::atomic<int> running{0};
    int starts = 0;
    auto launcher = [&](std::function<void()> body) {
        // The third start throws. The expected message numbers threads from 1 and ends with the
        // system_error's what(), which begins with the given "thread".
        if (++starts == 3) throw std::system_error(EAGAIN, std::generic_category(), "thread");
        running.fetch_add(1);
        // Each body runs on a detached thread that decrements running when the body returns.
        // Running falling back to zero shows that the two started threads were told to stop.
        std::thread([&running, body = std::move(body)] {
            body();
            running.fetch_sub(1);
        }).detach();
    };
    auto pool = ThreadPool::create(5, launcher);
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().rfind("could not start thread 3 of 5: thread: ", 0), 0u) << pool.error();
    EXPECT_TRUE(eventually([&] { return running.load() == 0; })) << "started workers kept running";
}

TEST(BatchThreadPool, ResultsLandInTheSlotOfTheirIndexWhateverOrderTasksFinish) {
    for (uint64_t threads : {1, 3, 16}) {
        ThreadPool pool = make_pool(threads);
        // Early indices take longest, so they finish last.
        auto squares = pool.map(200, [](std::size_t i) {
            // Index i below 20 sleeps 200 × (20 − i) microseconds, so index 0 sleeps 4 ms and
            // index 19 sleeps 200 µs. With several threads these indices finish after the later
            // ones.
            if (i < 20) std::this_thread::sleep_for(std::chrono::microseconds(200 * (20 - i)));
            return std::to_string(i * i);
        });
        ASSERT_EQ(squares.size(), 200u);
        for (std::size_t i = 0; i < squares.size(); ++i) EXPECT_EQ(squares[i], std::to_string(i * i));
    }
}

TEST(BatchThreadPool, OneSlowIndexDoesNotHoldUpTheOthers) {
    // Index 0 runs until every other index has finished. With a fixed split of
    // the indices among the two threads, half of them would wait behind it.
    ThreadPool pool = make_pool(2);
    constexpr std::size_t count = 100;
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> waited_out{false};
    pool.for_each_index(count, [&](std::size_t i) {
        if (i == 0) {
            // Index 0 waits up to 10 s for the other 99 indices. The test passes only if the free
            // thread keeps taking new indices while index 0 blocks.
            waited_out = !eventually([&] { return finished.load() == count - 1; });
        } else {
            finished.fetch_add(1);
        }
    });
    EXPECT_FALSE(waited_out.load());
}

TEST(BatchThreadPool, OneThreadRunsTasksOneAfterAnotherAndManyRunAtOnce) {
    for (uint64_t threads : {1, 4}) {
        ThreadPool pool = make_pool(threads);
        std::atomic<int> active{0}, peak{0};
        pool.for_each_index(64, [&](std::size_t) {
            const int now = active.fetch_add(1) + 1;
            int seen = peak.load();
            // This raises peak only when now is larger; a failed compare_exchange_weak reloads
            // seen, and the loop tries again.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
            // Long enough for the other threads to pick up work meanwhile.
            eventually([&] { return peak.load() >= static_cast<int>(threads); }, 2s);
            active.fetch_sub(1);
        });
        // The peak must equal the thread count exactly: the pool runs no fewer tasks at once, and
        // no more.
        EXPECT_EQ(peak.load(), static_cast<int>(threads));
    }
}

TEST(BatchThreadPool, TaskExceptionIsRethrownAfterRunningTasksStop) {
    ThreadPool pool = make_pool(4);
    std::atomic<int> active{0};
    std::atomic<std::size_t> ran{0};
    auto loop = [&] {
        pool.for_each_index(1000, [&](std::size_t i) {
            active.fetch_add(1);
            ran.fetch_add(1);
            std::this_thread::sleep_for(100us);
            active.fetch_sub(1);
            // The throw comes after active is lowered, so any nonzero active seen in the catch
            // belongs to other tasks.
            if (i == 5) throw std::logic_error("broken invariant");
        });
    };
    EXPECT_THROW(
        {
            try {
                loop();
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "broken invariant");
                // This is checked inside the catch, so the caller must see every running task
                // finished before the exception reaches it.
                EXPECT_EQ(active.load(), 0) << "caller resumed while tasks still ran";
                throw;
            }
        },
        std::logic_error);
    // Fewer than 1000 runs show that the pool stopped handing out indices once index 5 threw.
    EXPECT_LT(ran.load(), 1000u) << "indices after the fault were still run";
    // The pool stays usable.
    EXPECT_EQ(pool.map(3, [](std::size_t i) { return i; }), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(BatchThreadPool, SeveralCallersShareOnePool) {
    ThreadPool pool = make_pool(3);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round) {
                // Each caller tags its values with its own number c, so a result delivered to the
                // wrong caller's loop is counted as wrong.
                auto values = pool.map(50, [&](std::size_t i) { return i * 10 + c; });
                for (std::size_t i = 0; i < values.size(); ++i) wrong += values[i] != i * 10 + c;
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(BatchThreadPool, EmptyLoopReturnsAndDroppedPoolLetsItsThreadsEnd) {
    std::atomic<int> running{0};
    auto launcher = [&](std::function<void()> body) {
        running.fetch_add(1);
        std::thread([&running, body = std::move(body)] {
            body();
            running.fetch_sub(1);
        }).detach();
    };
    {
        auto pool = ThreadPool::create(6, launcher);
        ASSERT_TRUE(pool.has_value());
        // All six threads have been launched by the time create returns.
        EXPECT_EQ(running.load(), 6);
        // A loop of zero indices must return without calling the task.
        pool->for_each_index(0, [](std::size_t) { FAIL() << "ran a task of an empty loop"; });
        pool->for_each_index(10, [](std::size_t) {});
    }
    // Leaving the scope destroys the pool. The detached threads then return from their bodies, and
    // running reaches zero.
    EXPECT_TRUE(eventually([&] { return running.load() == 0; }));
}
