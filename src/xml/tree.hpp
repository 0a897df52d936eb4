// Storage of a parsed XML document: flat arrays in document order.
//
// Nodes are kept in one vector in pre-order (document order): an element's
// descendants are exactly the records between its own index and its `end`.
// That one invariant gives every navigation without pointers or recursion:
//   first child   = i + 1            when end(i) > i + 1
//   next sibling  = end(i)           when end(i) < end(parent(i))
//   document walk = indices 1 .. n-1 (record 0 stands for the document itself)
// Attributes of one element are a contiguous slice of the attribute vector.
//
// Texts are views: into the parsed input wherever the document's characters
// are the value itself, otherwise into the arena (values that needed a
// reference expanded, a line end normalised or pieces joined). The arena
// allocates in large blocks and never moves what it handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace vellory::xml {

enum class NodeKind : uint8_t { Element, Text, Comment, ProcessingInstruction };

// One attribute of an element; namespace declarations are not attributes.
struct Attribute {
    std::string_view namespace_name;  // "" when the attribute has no prefix
    std::string_view local_name;
    std::string_view value;           // references expanded, white space normalised
};

namespace detail {

// Append-only byte storage with stable addresses.
class Arena {
public:
    std::string_view copy(std::string_view s) {
        if (s.empty()) return {};
        char* p = allocate(s.size());
        std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

private:
    char* allocate(size_t n) {
        if (n > left_) {
            size_t size = n > kBlock ? n : kBlock;
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            next_ = blocks_.back().get();
            left_ = size;
        }
        char* p = next_;
        next_ += n;
        left_ -= n;
        return p;
    }

    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

inline constexpr uint32_t kNone = UINT32_MAX;

// 32 bytes: one cache line holds two records.
struct NodeRecord {
    const char* str = nullptr;  // element: qualified name; text, comment: content; PI: target
    uint32_t len = 0;           // of `str`
    uint32_t parent = 0;        // index of the parent record (0: the document)
    uint32_t end = 0;           // one past the last descendant
    uint32_t attr_begin = 0;    // element: first attribute; PI: index into `pi_data`
    uint32_t attr_count = 0;
    uint32_t ns : 24 = 0;       // element: index into `namespaces` (0 is "no namespace")
    NodeKind kind : 8 = NodeKind::Element;

    std::string_view view() const noexcept { return {str, len}; }
};
static_assert(sizeof(NodeRecord) == 32);

struct Tree {
    std::vector<NodeRecord> nodes;  // nodes[0] is the document
    std::vector<Attribute> attributes;
    std::vector<std::string_view> namespaces;  // namespaces[0] == ""
    std::vector<std::string_view> pi_data;
    Arena arena;
};

}  // namespace detail
}  // namespace vellory::xml
