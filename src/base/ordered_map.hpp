// OrderedMap: a map from text keys to values that iterates in insertion order.
// The model keeps its metadata names and attributes in these so that the same
// calls always give the same results. Small maps (the usual case) are a plain
// vector searched linearly; past kIndexThreshold keys a hash index from key to
// position is kept beside it, so lookups stay O(1) for large inputs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellory {

template <typename V>
class OrderedMap {
public:
    using value_type = std::pair<std::string, V>;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& other) : entries_(other.entries_) { rebuild_index(); }
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            entries_ = other.entries_;
            rebuild_index();
        }
        return *this;
    }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    void reserve(size_t n) { entries_.reserve(n); }

    auto begin() noexcept { return entries_.begin(); }
    auto end() noexcept { return entries_.end(); }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }

    V* find(std::string_view key) noexcept {
        size_t i = position(key);
        return i == npos ? nullptr : &entries_[i].second;
    }
    const V* find(std::string_view key) const noexcept {
        size_t i = position(key);
        return i == npos ? nullptr : &entries_[i].second;
    }

    // The value at `key`, appended default-constructed when absent.
    V& get_or_insert(std::string_view key) {
        size_t i = position(key);
        if (i != npos) return entries_[i].second;
        entries_.emplace_back(std::string(key), V{});
        note_appended();
        return entries_.back().second;
    }

    // Sets `key` to `value`; an existing key keeps its position.
    void set(std::string_view key, V value) { get_or_insert(key) = std::move(value); }

    void erase(std::string_view key) {
        size_t i = position(key);
        if (i == npos) return;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        rebuild_index();
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    static constexpr size_t kIndexThreshold = 16;

    size_t position(std::string_view key) const noexcept {
        if (index_) {
            auto it = index_->find(std::string(key));
            return it == index_->end() ? npos : it->second;
        }
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return npos;
    }

    void note_appended() {
        if (index_) {
            index_->emplace(entries_.back().first, entries_.size() - 1);
        } else if (entries_.size() > kIndexThreshold) {
            rebuild_index();
        }
    }

    void rebuild_index() {
        if (entries_.size() <= kIndexThreshold) {
            index_.reset();
            return;
        }
        index_ = std::make_unique<std::unordered_map<std::string, size_t>>();
        index_->reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
    }

    std::vector<value_type> entries_;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index_;
};

}  // namespace vellory
