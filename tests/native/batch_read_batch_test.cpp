// Batch reading with a stand-in reader: slots in input order, failures kept
// per path, faults of one read carried to the caller, every pool choice,
// largest files started first, no more threads than paths.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/fault.hpp"
#include "batch/read_batch.hpp"

using namespace vellory;
using namespace vellory::batch;

namespace {

// "bad..." fails; anything else gives a book whose version text is the path.
// Earlier paths take longer, so reads finish out of input order.
Result<Book> fake_read(const std::string& path) {
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (path.size() % 7)));
    if (path.starts_with("bad")) return fail(EpubError::io(path));
    Book book;
    book.version = path;
    return book;
}

std::vector<std::string> outcome(const std::vector<Result<Book>>& results) {
    std::vector<std::string> texts;
    for (const auto& r : results) texts.push_back(r ? r->version : "error " + r.error().payload());
    return texts;
}

}  // namespace

TEST(BatchReadBatch, OutcomesLandInInputOrderForEveryPoolChoice) {
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i) paths.push_back((i % 9 == 4 ? "bad" : "book") + std::string(i % 13, 'x') + std::to_string(i));
    paths.push_back(paths[0]);  // read twice, into two books
    std::vector<std::string> expected;
    for (const auto& p : paths) expected.push_back(p.starts_with("bad") ? "error " + p : p);
    for (std::optional<uint64_t> workers : {std::optional<uint64_t>{}, {0}, {1}, {3}, {200}}) {
        EXPECT_EQ(outcome(read_batch(paths, workers, fake_read)), expected)
            << (workers ? std::to_string(*workers) : "process pool");
    }
}

TEST(BatchReadBatch, EmptyPathListGivesNoSlots) {
    EXPECT_TRUE(read_batch({}, std::nullopt, fake_read).empty());
    EXPECT_TRUE(read_batch({}, 2, fake_read).empty());
}

TEST(BatchReadBatch, FaultInOneReadEndsTheBatchOnTheCallingThread) {
    std::vector<std::string> paths(50, "book");
    paths[17] = "fault";
    auto faulty = [](const std::string& path) -> Result<Book> {
        if (path == "fault") throw InternalFault("item index out of step");
        return fake_read(path);
    };
    for (std::optional<uint64_t> workers : {std::optional<uint64_t>{}, {4}}) {
        try {
            read_batch(paths, workers, faulty);
            ADD_FAILURE() << "no fault";
        } catch (const InternalFault& fault) {
            EXPECT_EQ(fault.message(), "item index out of step");
        }
    }
}

TEST(BatchReadBatch, LargestFilesAreStartedFirstSoALongReadDoesNotFinishAlone) {
    char folder[] = "/tmp/batch-order-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::vector<std::string> paths;
    for (std::size_t size : {10, 5000, 20, 90000, 30, 40}) {
        paths.push_back(std::string(folder) + "/f" + std::to_string(size));
        std::FILE* file = std::fopen(paths.back().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(std::string(size, 'x').data(), 1, size, file);
        std::fclose(file);
    }
    paths.push_back(std::string(folder) + "/missing");  // counts as empty
    std::mutex mutex;
    std::vector<std::string> started;
    auto recording = [&](const std::string& path) -> Result<Book> {
        {
            std::lock_guard lock(mutex);
            started.push_back(path.substr(path.rfind('/') + 1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return fake_read(path);
    };
    auto outcomes = read_batch(paths, 2, recording);
    for (const auto& p : paths) std::remove(p.c_str());
    rmdir(folder);
    ASSERT_EQ(outcomes.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(outcomes[i]->version, paths[i]);
    ASSERT_EQ(started.size(), paths.size());
    // Two threads: the two largest start first, in either order.
    std::vector<std::string> first(started.begin(), started.begin() + 2);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"f5000", "f90000"}));
    EXPECT_TRUE(started[started.size() - 1] == "missing" || started[started.size() - 2] == "missing");
}

namespace {

std::size_t threads_of_this_process() {
    std::size_t count = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/task"), closedir);
    if (!dir) return 0;
    while (dirent* entry = readdir(dir.get()))
        if (entry->d_name[0] != '.') ++count;
    return count;
}

// The thread count once threads of earlier pools, told to stop, have ended.
std::size_t settled_threads_of_this_process() {
    std::size_t count = threads_of_this_process();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::size_t now = threads_of_this_process();
        if (now == count) break;
        count = now;
    }
    return count;
}

// Sets one environment variable for a scope and puts the old value back.
class ScopedSetting {
public:
    ScopedSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedSetting() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(BatchReadBatch, PerCallPoolStartsNoMoreThreadsThanThereArePaths) {
    // Every thread of a pool is running before the first read starts, so a
    // read sees them all. Worker counts far above the number of paths, given
    // directly and as the default size, must not start threads without work.
    ScopedSetting default_size("VELLORY_NUM_THREADS", "400");
    for (uint64_t workers : {uint64_t{500}, uint64_t{0}}) {
        std::vector<std::string> paths = {"book-a", "book-b", "book-c"};
        const std::size_t before = settled_threads_of_this_process();
        ASSERT_GT(before, 0u);
        std::mutex mutex;
        std::size_t most = 0;
        auto counting = [&](const std::string& path) {
            std::lock_guard lock(mutex);
            most = std::max(most, threads_of_this_process());
            return fake_read(path);
        };
        EXPECT_EQ(outcome(read_batch(paths, workers, counting)), paths);
        EXPECT_LE(most, before + paths.size()) << "workers " << workers;
    }
}
