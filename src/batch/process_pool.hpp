// The process-wide thread pool: one pool of the default size, built on first
// use and kept until the process ends, so that calls which do not ask for a
// worker count pay for no thread start.
//
// Invariants:
// - The pool is never destroyed. Interpreter exit therefore never waits for
//   (or races with) its threads, which sleep until the process ends.
// - A failure to build it is final: every later request gets the same text.
// - In the child of fork() the parent's pool is forgotten (its threads do not
//   exist there, and its locks may be held); the child builds its own on first
//   use, and a failure recorded by the parent does not carry over.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "batch/thread_pool.hpp"

namespace vellory::batch {

// The text that starts the failure of the process-wide pool.
inline constexpr const char* process_pool_missing = "The global thread pool has not been initialized.";

// A slot that holds one lazily built pool; the process-wide pool is one of
// these, and tests make their own with a builder that fails.
class LazyPool {
public:
    using Builder = std::function<std::expected<ThreadPool, std::string>()>;
    explicit LazyPool(Builder builder) : builder_(std::move(builder)) {}

    // The pool, built on the first call. Error: process_pool_missing, a space
    // and the builder's description, the same text on every call after the
    // build failed.
    std::expected<ThreadPool*, std::string> get();

    // Fork handlers: hold the slot across fork(), then in the child drop the
    // parent's pool (leaked, never touched again) and any recorded failure.
    void before_fork() { mutex_.lock(); }
    void after_fork_in_parent() { mutex_.unlock(); }
    void after_fork_in_child();

private:
    Builder builder_;
    std::mutex mutex_;
    ThreadPool* pool_ = nullptr;  // owned, never deleted
    std::optional<std::string> failure_;
};

// The process-wide pool, built with the default size on first use.
std::expected<ThreadPool*, std::string> process_thread_pool();

}  // namespace vellory::batch
