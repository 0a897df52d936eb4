// ContentCell filling: a three-state cell (unfilled, filling, filled). The
// state changes under one process-wide mutex, and waiters sleep on one
// condition variable; loads themselves run outside the lock, so loads of
// different items proceed independently. Fills are rare (once per lazily
// read item), so one shared mutex costs nothing measurable.
#include "model/item.hpp"

#include <condition_variable>
#include <mutex>

namespace vellory {
namespace {

std::mutex& fill_mutex() {
    static std::mutex m;
    return m;
}

std::condition_variable& fill_done() {
    static std::condition_variable cv;
    return cv;
}

}  // namespace

const ByteBuffer& ContentCell::fill(const ItemData& owner) const {
    {
        std::unique_lock lock(fill_mutex());
        for (;;) {
            uint8_t s = state_.load(std::memory_order_acquire);
            if (s == kFilled) return *bytes_;
            if (s == kUnfilled) break;
            fill_done().wait(lock);
        }
        state_.store(kFilling, std::memory_order_relaxed);
    }
    SharedBytes shared;
    try {
        shared = share(load_lazy_content(owner));
    } catch (...) {
        std::lock_guard lock(fill_mutex());
        state_.store(kUnfilled, std::memory_order_release);
        fill_done().notify_all();
        throw;
    }
    std::lock_guard lock(fill_mutex());
    bytes_ = std::move(shared);
    state_.store(kFilled, std::memory_order_release);
    fill_done().notify_all();
    return *bytes_;
}

ContentCell::SharedBytes ContentCell::share(ByteBuffer bytes) {
    static const SharedBytes empty = std::make_shared<const ByteBuffer>();
    if (bytes.empty()) return empty;
    return std::make_shared<const ByteBuffer>(std::move(bytes));
}

std::shared_ptr<ItemData> new_item_data(std::string id, std::string href, std::string media_type, ItemType type,
                                        ByteBuffer content) {
    return new_item_data(std::move(id), std::move(href), std::move(media_type), type,
                         ContentCell::share(std::move(content)));
}

std::shared_ptr<ItemData> new_item_data(std::string id, std::string href, std::string media_type, ItemType type,
                                        ContentCell::SharedBytes content) {
    auto item = std::make_shared<ItemData>();
    item->id = std::move(id);
    item->href = std::move(href);
    item->media_type = std::move(media_type);
    item->item_type = type;
    item->content.prefill(std::move(content));
    return item;
}

ByteBuffer load_lazy_content(const ItemData& item) {
    if (!item.lazy_source || !item.lazy_source->archive) return {};
    return item.lazy_source->archive->load_entry(item.lazy_source->archive_path);
}

}  // namespace vellory
