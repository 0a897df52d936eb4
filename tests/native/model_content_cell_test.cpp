// The once-filled content cell: one load for concurrent first requests, and
// no fill when the loader ends by an internal fault.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/fault.hpp"
#include "model/book.hpp"
#include "model/toc.hpp"

using namespace vellory;

namespace {

// A test archive whose load_entry counts every call and throws InternalFault while faults_left is
// above zero. Otherwise it pauses 20 ms so that concurrent first requests overlap one load in
// progress. The counters are mutable atomics because load_entry is const and runs on several
// threads.
struct CountingArchive : ArchiveBuffer {
    mutable std::atomic<int> loads{0};
    mutable std::atomic<int> faults_left{0};
    ByteBuffer load_entry(std::string_view path) const override {
        ++loads;
        if (faults_left.load() > 0) {
            --faults_left;
            throw InternalFault("loader fault");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The content returned is the requested path itself, so a test can see which entry was
        // loaded: "OEBPS/a.xhtml" comes back as those 13 bytes.
        return ByteBuffer::copy_of({reinterpret_cast<const uint8_t*>(path.data()), path.size()});
    }
};

std::shared_ptr<ItemData> lazy_item(std::shared_ptr<CountingArchive> archive) {
    auto item = std::make_shared<ItemData>();
    item->id = "a";
    item->lazy_source = LazySource{"OEBPS/a.xhtml", std::move(archive)};
    return item;
}

}  // namespace

TEST(ContentCell, ConcurrentFirstRequestsRunTheLoaderOnce) {
    auto archive = std::make_shared<CountingArchive>();
    auto item = lazy_item(archive);
    std::vector<std::thread> threads;
    std::vector<const uint8_t*> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { seen[t] = item->bytes().data(); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(archive->loads.load(), 1);
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(item->bytes().view(), "OEBPS/a.xhtml");
}

TEST(ContentCell, FillEndedByAFaultStaysUnfilledAndLoadsAgain) {
    auto archive = std::make_shared<CountingArchive>();
    archive->faults_left = 1;
    auto item = lazy_item(archive);
    // The first request ends in the fault and leaves the cell unfilled. The second request runs
    // the loader again and succeeds, which makes two loads in all.
    EXPECT_THROW(item->bytes(), InternalFault);
    EXPECT_FALSE(item->content.is_filled());
    EXPECT_EQ(item->bytes().view(), "OEBPS/a.xhtml");
    EXPECT_EQ(archive->loads.load(), 2);
}

// An item with no lazy source has nothing to load: its first bytes() call fills the cell with an
// empty buffer.
TEST(ContentCell, ItemWithoutLazySourceLoadsEmpty) {
    ItemData item;
    EXPECT_TRUE(item.bytes().empty());
    EXPECT_TRUE(item.content.is_filled());
}

// A chain 200000 levels deep: a copy or destructor that recursed once per level could exhaust the
// stack here.
TEST(TocEntry, DeepTreesCopyAndDieWithoutRecursion) {
    TocEntry root("r", "");
    TocEntry* node = &root;
    for (int i = 0; i < 200000; ++i) {
        node->children.emplace_back(std::to_string(i), "");
        node = &node->children.back();
    }
    TocEntry copy = root;
    const TocEntry* c = &copy;
    int depth = 0;
    while (!c->children.empty()) {
        c = &c->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, 200000);
    EXPECT_EQ(c->title, "199999");
}
