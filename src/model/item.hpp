// One manifest item (ItemData), its once-filled content cell and its lazy source.
//
// An ItemData never changes after construction except for the single fill of
// its ContentCell, so it is shared, never copied: the book's item list and
// every Python EpubItem hold a reference (std::shared_ptr, atomic counts), and
// an item outlives its book while anything still shows it.
//
// Items read eagerly or added from Python are created with a filled cell.
// Items read lazily carry a LazySource (their archive path and a counted
// reference to the archive of their read) and an unfilled cell, filled the
// first time anything asks for the content.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_buffer.hpp"
#include "model/item_type.hpp"

namespace vellory {

struct ItemData;

// The shared bytes of one lazily read archive, kept alive by its items. The
// reader provides the implementation; `load_entry` is the lazy loader for one
// archive path: it never fails, giving empty bytes on any problem.
class ArchiveBuffer {
public:
    virtual ~ArchiveBuffer() = default;
    virtual ByteBuffer load_entry(std::string_view archive_path) const = 0;
};

struct LazySource {
    std::string archive_path;                      // the entry the href led to at the read
    std::shared_ptr<const ArchiveBuffer> archive;  // stays after the fill: the item keeps it alive
};

// Bytes set exactly once. Concurrent first requests run the loader once; the
// others wait for it and read the same bytes. A fill that ends by an
// exception (an internal fault) stores nothing, so the next request loads again.
// The bytes are held by shared reference, so items of one read that name the
// same archive entry hold one copy of it.
class ContentCell {
public:
    using SharedBytes = std::shared_ptr<const ByteBuffer>;

    ContentCell() = default;  // unfilled
    ContentCell(const ContentCell&) = delete;
    ContentCell& operator=(const ContentCell&) = delete;

    // Fills the cell of a record that is not shared yet (construction only).
    void prefill(ByteBuffer bytes) { prefill(share(std::move(bytes))); }
    void prefill(SharedBytes bytes) noexcept {
        bytes_ = std::move(bytes);
        state_.store(kFilled, std::memory_order_release);
    }

    bool is_filled() const noexcept { return state_.load(std::memory_order_acquire) == kFilled; }

    // The bytes, filling the cell from `owner`'s lazy source first when unfilled.
    const ByteBuffer& get(const ItemData& owner) const {
        if (is_filled()) return *bytes_;
        return fill(owner);
    }

    // Shared bytes (one shared empty buffer for all empty contents).
    static SharedBytes share(ByteBuffer bytes);

private:
    static constexpr uint8_t kUnfilled = 0, kFilling = 1, kFilled = 2;
    const ByteBuffer& fill(const ItemData& owner) const;

    mutable SharedBytes bytes_;
    mutable std::atomic<uint8_t> state_{kUnfilled};
};

struct ItemData {
    std::string id;
    std::string href;        // as written in the manifest or given by the caller
    std::string media_type;
    std::optional<std::string> properties;
    std::optional<std::string> media_overlay;
    std::optional<std::string> fallback;
    std::optional<LazySource> lazy_source;
    ContentCell content;
    ItemType item_type = ItemType::Other;

    // The item's bytes (loaded on first use for lazily read items); the view
    // stays valid as long as the item lives.
    const ByteBuffer& bytes() const { return content.get(*this); }
};

using SharedItem = std::shared_ptr<const ItemData>;

// A new eagerly filled item; optional fields absent. Not yet shared: the caller
// may set `properties` and then hands it on as a SharedItem.
std::shared_ptr<ItemData> new_item_data(std::string id, std::string href, std::string media_type, ItemType type,
                                        ByteBuffer content);
std::shared_ptr<ItemData> new_item_data(std::string id, std::string href, std::string media_type, ItemType type,
                                        ContentCell::SharedBytes content);

// The loader behind every lazily filled cell: empty bytes without a lazy source.
ByteBuffer load_lazy_content(const ItemData& item);

}  // namespace vellory
