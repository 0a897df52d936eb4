// Batch reading with a stand-in reader: slots in input order, failures kept
// per path, faults of one read carried to the caller, every pool choice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
