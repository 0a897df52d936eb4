// ThreadPool: a fixed set of worker threads that run parallel loops over
// indices 0..count-1.
//
// Invariants:
// - A pool exists only with all its threads running: `create` starts every
//   thread before it returns, and when one cannot be started it tells the
//   started ones to stop and returns a description of the failure instead.
// - Work is handed out one index at a time from an atomic counter, so a slow
//   index never holds up the indices after it; the calling thread only waits.
// - `for_each_index` returns when every index has been run (or skipped after a
//   fault, see below); everything the tasks wrote is visible to the caller then.
// - Workers share the pool's state by reference count and never touch the
//   ThreadPool object itself: destroying it tells the workers to finish and
//   does not wait for them; they end on their own and free the state last.
// - Several threads may run loops on one pool at once; the loops are served
//   in the order they arrive. A task must not start a loop on its own pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellory::batch {

struct PoolState;

// Starts one thread running `body`, detached; throws (std::system_error,
// std::bad_alloc) when the thread cannot be started. Tests supply their own.
using ThreadLauncher = std::function<void(std::function<void()> body)>;

class ThreadPool {
public:
    // A pool of min(requested, max_pool_threads) threads; 0 asks for
    // default_pool_size(). Error: the description of the thread start that
    // failed. The threads already started are told to stop and have ended
    // when the error is returned, so their stacks are free for a retry.
    static std::expected<ThreadPool, std::string> create(uint64_t requested);
    // The same with threads started by `launcher` (tests); on failure the
    // started threads are told to stop but not waited for.
    static std::expected<ThreadPool, std::string> create(uint64_t requested, const ThreadLauncher& launcher);

    ThreadPool(ThreadPool&&) noexcept = default;
    ThreadPool& operator=(ThreadPool&&) noexcept;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    std::size_t thread_count() const noexcept { return threads_; }

    // Runs task(i) for every i in 0..count-1 on the pool's threads and waits.
    // When a task throws, indices not yet started are skipped, and once the
    // running ones have stopped the first exception caught is rethrown here.
    template <typename Task>
    void for_each_index(std::size_t count, Task&& task) {
        run(count, &task, [](void* context, std::size_t index) {
            (*static_cast<std::remove_reference_t<Task>*>(context))(index);
        });
    }

    // for_each_index that keeps what task(i) returns in slot i.
    template <typename Task>
    auto map(std::size_t count, Task&& task) {
        using Value = std::invoke_result_t<Task&, std::size_t>;
        std::vector<std::optional<Value>> slots(count);
        for_each_index(count, [&](std::size_t i) { slots[i].emplace(task(i)); });
        std::vector<Value> values;
        values.reserve(count);
        for (auto& slot : slots) values.push_back(std::move(*slot));
        return values;
    }

private:
    ThreadPool(std::shared_ptr<PoolState> state, std::size_t threads)
        : state_(std::move(state)), threads_(threads) {}
    void run(std::size_t count, void* context, void (*call)(void*, std::size_t));
    void shut_down() noexcept;

    std::shared_ptr<PoolState> state_;
    std::size_t threads_ = 0;
};

}  // namespace vellory::batch
