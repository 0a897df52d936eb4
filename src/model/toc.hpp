// TocEntry: one node of a table of contents (title, href, ordered children).
//
// A value is owned by exactly one holder and copied deeply whenever it crosses
// to another, so no two holders share a node. Trees built from Python can be
// arbitrarily deep, so copying and destroying never recurse: both walk the
// tree with an explicit stack.
#pragma once

#include <string>
#include <vector>

namespace vellory {

// The deepest table of contents the readers keep: levels below this many
// are passed over. The generated navigation document and NCX indent no
// further than this depth asks, so their size grows linearly with the depth
// of any table built from Python.
inline constexpr unsigned kMaxTocDepth = 100;

struct TocEntry {
    std::string title;
    std::string href;  // may be empty
    std::vector<TocEntry> children;

    TocEntry() = default;
    TocEntry(std::string t, std::string h, std::vector<TocEntry> c = {})
        : title(std::move(t)), href(std::move(h)), children(std::move(c)) {}
    TocEntry(const TocEntry& other);
    TocEntry& operator=(const TocEntry& other);
    TocEntry(TocEntry&&) noexcept = default;
    TocEntry& operator=(TocEntry&& other) noexcept;
    ~TocEntry();
};

// A deep copy of a list of entries, in order.
std::vector<TocEntry> deep_copy(const std::vector<TocEntry>& entries);

}  // namespace vellory
