// Deep copy and destruction of TocEntry trees without recursion.
//
// Copy: the destination node's children are first reserved and filled with
// shallow copies (title, href), so their addresses are final; each pair of
// (source child, destination child) is then pushed on a work stack.
// Destruction: children are moved out onto a local stack before a node dies,
// so every destructor that runs sees an empty child list.
#include "model/toc.hpp"

#include <utility>

namespace vellory {
namespace {

void copy_children(const TocEntry& src, TocEntry& dst) {
    std::vector<std::pair<const TocEntry*, TocEntry*>> work;
    work.emplace_back(&src, &dst);
    while (!work.empty()) {
        auto [s, d] = work.back();
        work.pop_back();
        d->children.clear();
        d->children.reserve(s->children.size());
        for (const TocEntry& c : s->children) {
            TocEntry shallow;
            shallow.title = c.title;
            shallow.href = c.href;
            d->children.push_back(std::move(shallow));
        }
        for (size_t i = 0; i < s->children.size(); ++i)
            if (!s->children[i].children.empty()) work.emplace_back(&s->children[i], &d->children[i]);
    }
}

void release_children(std::vector<TocEntry>& children) {
    if (children.empty()) return;
    std::vector<TocEntry> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        TocEntry node = std::move(pending.back());
        pending.pop_back();
        for (TocEntry& c : node.children) pending.push_back(std::move(c));
        node.children.clear();
    }
}

}  // namespace

TocEntry::TocEntry(const TocEntry& other) : title(other.title), href(other.href) {
    if (!other.children.empty()) copy_children(other, *this);
}

TocEntry& TocEntry::operator=(const TocEntry& other) {
    if (this != &other) {
        TocEntry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TocEntry& TocEntry::operator=(TocEntry&& other) noexcept {
    if (this != &other) {
        release_children(children);
        title = std::move(other.title);
        href = std::move(other.href);
        children = std::move(other.children);
    }
    return *this;
}

TocEntry::~TocEntry() { release_children(children); }

std::vector<TocEntry> deep_copy(const std::vector<TocEntry>& entries) {
    std::vector<TocEntry> out;
    out.reserve(entries.size());
    for (const TocEntry& e : entries) out.push_back(e);
    return out;
}

}  // namespace vellory
