// Batch reading with a stand-in reader: slots in input order, failures kept
// per path, faults of one read carried to the caller, every pool choice,
// largest files started first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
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
