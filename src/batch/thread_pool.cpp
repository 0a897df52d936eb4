// Worker threads and the hand-out of loop indices.
//
// A loop is a Job: its index count, the task, an atomic "next index" counter
// that workers claim from, and a count of finished indices. Jobs wait in the
// pool's queue in arrival order; a worker takes the job at the front, claims
// indices from it until none is left, adds the number it ran to the job's
// finished count, and the worker whose addition completes the count wakes the
// caller. A job whose indices are all claimed leaves the queue even while its
// last tasks still run, so the next job starts on the threads that are free.
//
// Each worker holds the PoolState and the Job it works on by shared_ptr, so
// neither the ThreadPool object nor the caller's stack frame has to outlive
// the workers: after the caller has been woken, a worker touches only those.
#include "batch/thread_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "batch/pool_size.hpp"

namespace vellory::batch {

namespace {

struct Job {
    Job(std::size_t count, void* context, void (*call)(void*, std::size_t))
        : count(count), context(context), call(call) {}

    const std::size_t count;
    void* const context;
    void (*const call)(void*, std::size_t);

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> complete{false};
    std::atomic<bool> faulted{false};
    std::mutex fault_mutex;
    std::exception_ptr fault;

    bool all_claimed() const noexcept { return next.load(std::memory_order_relaxed) >= count; }

    // Claims and runs indices until none is left. After a fault the remaining
    // indices are still claimed, so the count completes, but not run.
    void work() noexcept {
        std::size_t ran = 0;
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count; ++ran) {
            if (faulted.load(std::memory_order_relaxed)) continue;
            try {
                call(context, i);
            } catch (...) {
                std::lock_guard lock(fault_mutex);
                if (!fault) fault = std::current_exception();
                faulted.store(true, std::memory_order_relaxed);
            }
        }
        if (ran != 0 && finished.fetch_add(ran, std::memory_order_acq_rel) + ran == count) {
            complete.store(true, std::memory_order_release);
            complete.notify_all();
        }
    }
};

}  // namespace

struct PoolState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> jobs;  // guarded by mutex
    bool stopping = false;                  // guarded by mutex

    // Next job with unclaimed indices; none once the pool is stopping.
    std::shared_ptr<Job> next_job() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping) return nullptr;
            while (!jobs.empty() && jobs.front()->all_claimed()) jobs.pop_front();
            if (!jobs.empty()) return jobs.front();
            wake.wait(lock);
        }
    }

    void stop() noexcept {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
    }
};

namespace {

void worker_loop(const std::shared_ptr<PoolState>& state, std::size_t number) {
    // Names show up in debuggers and fault reports; the kernel allows 15 bytes.
    char name[16];
    std::snprintf(name, sizeof name, "vellory-%zu", number);
    pthread_setname_np(pthread_self(), name);
    while (std::shared_ptr<Job> job = state->next_job()) job->work();
}

}  // namespace

namespace {

std::size_t pool_threads(uint64_t requested) {
    return requested == 0 ? default_pool_size()
                          : static_cast<std::size_t>(std::min<uint64_t>(requested, max_pool_threads));
}

std::string start_failure(std::size_t i, std::size_t threads, const std::exception& e) {
    return "could not start thread " + std::to_string(i + 1) + " of " + std::to_string(threads) + ": " + e.what();
}

}  // namespace

std::expected<ThreadPool, std::string> ThreadPool::create(uint64_t requested) {
    const std::size_t threads = pool_threads(requested);
    auto state = std::make_shared<PoolState>();
    // Joinable until every thread has started: a failed start can then wait
    // for the started ones to end, which gives their stacks back.
    std::vector<std::thread> started;
    started.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            started.emplace_back([state, i] { worker_loop(state, i); });
        } catch (const std::exception& e) {
            state->stop();
            for (std::thread& t : started) t.join();
            return std::unexpected(start_failure(i, threads, e));
        }
    }
    for (std::thread& t : started) t.detach();
    return ThreadPool(std::move(state), threads);
}

std::expected<ThreadPool, std::string> ThreadPool::create(uint64_t requested, const ThreadLauncher& launcher) {
    const std::size_t threads = pool_threads(requested);
    auto state = std::make_shared<PoolState>();
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            launcher([state, i] { worker_loop(state, i); });
        } catch (const std::exception& e) {
            state->stop();
            return std::unexpected(start_failure(i, threads, e));
        }
    }
    return ThreadPool(std::move(state), threads);
}

ThreadPool& ThreadPool::operator=(ThreadPool&& other) noexcept {
    if (this != &other) {
        shut_down();
        state_ = std::move(other.state_);
        threads_ = std::exchange(other.threads_, 0);
    }
    return *this;
}

ThreadPool::~ThreadPool() { shut_down(); }

void ThreadPool::shut_down() noexcept {
    if (state_) std::exchange(state_, nullptr)->stop();
}

void ThreadPool::run(std::size_t count, void* context, void (*call)(void*, std::size_t)) {
    if (count == 0) return;
    auto job = std::make_shared<Job>(count, context, call);
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(job);
    }
    // Wake no more threads than there are indices to hand out.
    if (count >= threads_) {
        state_->wake.notify_all();
    } else {
        for (std::size_t i = 0; i < count; ++i) state_->wake.notify_one();
    }
    job->complete.wait(false, std::memory_order_acquire);
    if (job->fault) std::rethrow_exception(job->fault);
}

}  // namespace vellory::batch
