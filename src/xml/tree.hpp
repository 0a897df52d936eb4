// Storage of a parsed XML document: flat arrays in document order.
//
// Nodes are kept in one vector in pre-order (document order): an element's
// descendants are exactly the records between its own index and its `end`.
// That one invariant gives every navigation without pointers or recursion:
//   first child   = i + 1            when end(i) > i + 1
//   next sibling  = end(i)           when end(i) < end(parent(i))
//   document walk = indices 1 .. n-1 (record 0 stands for the document itself)
// Attribute records are appended in the same order, so each node only keeps
// where the attribute records written so far end (`attr_end`); a node's own
// are those between its predecessor's `attr_end` and its own. A processing
// instruction keeps its data as one such record.
//
// Texts are 32-bit references: an offset into the parsed input wherever the
// document's characters are the value itself, otherwise (top bit set) into
// the text arena, which holds values that needed a reference expanded, a line
// end normalised or pieces joined. So a node takes 24 bytes and an attribute
// 20, and the tree stays a small multiple of the input's size; texts of a
// document below 2 GiB always fit, since no value is longer than its source.
// Namespace names are copied once each into a store that never moves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/byte_buffer.hpp"

namespace vellory::xml {

enum class NodeKind : uint8_t { Element, Text, Comment, ProcessingInstruction };

// One attribute of an element; namespace declarations are not attributes.
struct Attribute {
    std::string_view namespace_name;  // "" when the attribute has no prefix
    std::string_view local_name;
    std::string_view value;           // references expanded, white space normalised
};

namespace detail {

inline constexpr uint32_t kNone = UINT32_MAX;
inline constexpr uint32_t kArenaBit = 0x80000000u;

struct TextRef {
    uint32_t offset = 0;  // kArenaBit set: into the text arena; else into the input
    uint32_t length = 0;
};

struct NodeRecord {
    TextRef str;            // element: qualified name; text, comment: content; PI: target
    uint32_t parent = 0;    // index of the parent record (0: the document)
    uint32_t end = 0;       // one past the last descendant
    uint32_t attr_end = 0;  // attribute records written up to and including this node's
    uint32_t ns : 24 = 0;   // element: index into `namespaces` (0 is "no namespace")
    NodeKind kind : 8 = NodeKind::Element;
};
static_assert(sizeof(NodeRecord) == 24);

struct AttributeRecord {
    uint32_t ns = 0;  // index into `namespaces`
    TextRef local;    // PI data record: unused
    TextRef value;
};
static_assert(sizeof(AttributeRecord) == 20);

// Append-only store of small strings whose addresses never change.
class NameStore {
public:
    std::string_view copy(std::string_view s) {
        if (s.size() > left_) {
            size_t size = s.size() > kBlock ? s.size() : kBlock;
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            next_ = blocks_.back().get();
            left_ = size;
        }
        if (!s.empty()) std::memcpy(next_, s.data(), s.size());
        std::string_view out(next_, s.size());
        next_ += s.size();
        left_ -= s.size();
        return out;
    }

private:
    static constexpr size_t kBlock = 4096;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

struct Tree {
    std::vector<NodeRecord> nodes;  // nodes[0] is the document
    std::vector<AttributeRecord> attributes;
    std::vector<std::string_view> namespaces;  // namespaces[0] == ""
    NameStore names;                           // storage of the namespace names
    ByteBuffer arena;                          // texts that are not in the input
    const char* base[2] = {nullptr, nullptr};  // input, arena; set once the parse ends

    std::string_view text(TextRef r) const noexcept {
        return {base[r.offset >> 31] + (r.offset & ~kArenaBit), r.length};
    }
};

}  // namespace detail
}  // namespace vellory::xml
