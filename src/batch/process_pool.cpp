// The process-wide pool and its fork handling; see process_pool.hpp.
//
// The slot is allocated once and never freed, so no static destructor runs
// while its threads may still wait on its state. The fork handlers are
// registered when this file's static data is initialised, before any pool can
// exist, and the prepare handler takes the slot's lock so a child never
// inherits it half-built.
#include "batch/process_pool.hpp"

#include <pthread.h>

namespace vellory::batch {

std::expected<ThreadPool*, std::string> LazyPool::get() {
    std::lock_guard lock(mutex_);
    if (pool_ != nullptr) return pool_;
    if (!failure_) {
        auto built = builder_();
        if (built) {
            pool_ = new ThreadPool(std::move(*built));
            return pool_;
        }
        failure_ = std::string(process_pool_missing) + " " + built.error();
    }
    return std::unexpected(*failure_);
}

void LazyPool::after_fork_in_child() {
    pool_ = nullptr;
    failure_.reset();
    mutex_.unlock();
}

namespace {

LazyPool& process_slot() {
    static LazyPool* const slot = new LazyPool([]() -> std::expected<ThreadPool, std::string> {
        auto pool = ThreadPool::create(0);
        if (!pool) return std::unexpected("Building it failed: " + pool.error());
        return pool;
    });
    return *slot;
}

const int fork_handlers_registered = pthread_atfork(
    [] { process_slot().before_fork(); }, [] { process_slot().after_fork_in_parent(); },
    [] { process_slot().after_fork_in_child(); });

}  // namespace

std::expected<ThreadPool*, std::string> process_thread_pool() {
    (void)fork_handlers_registered;
    return process_slot().get();
}

}  // namespace vellory::batch
