// Read-only XML document tree and the parser entry point.
//
// `parse` reads an XML 1.0 document with Namespaces 1.0 processing (no
// validation, no external resources) and builds the whole tree at once; the
// first well-formedness error ends the parse and is returned as an `Error`
// whose text names the fault and, where it has one, its row:column (rows
// counted by line feeds, columns in code points, both from 1).
//
// What the parser accepts, in short:
//   - an optional byte order mark, then an XML declaration only at the very
//     start ("<?xml" followed by a space; its encoding has no effect);
//   - a document type declaration in the prolog, which is checked and
//     skipped: no external subset is read and no entity is defined by it;
//   - the five predefined entities and character references, nothing else;
//   - the prefix xml bound in advance; xmlns declarations are not attributes.
//
// Failures (the text of `Error`; P is a row:column position):
//   structure     "the document does not have a root node", "the root node was
//                 opened but never closed", "unexpected close tag at P",
//                 "expected 'a' tag, not 'b' at P", "unknown token at P",
//                 "unexpected XML declaration at P", "unexpected end of stream"
//   syntax        "invalid name token at P", "expected 'c' not 'd' at P",
//                 "expected <class> not 'd' at P", "expected '<text>' at P",
//                 "invalid ExternalID at P", "comment at P contains '--'",
//                 "']]>' at P is not allowed inside a character data",
//                 "unescaped '<' found at P", "a non-XML character 'c' found at P"
//   references    "unknown entity reference 'n' at P", "malformed entity reference at P"
//   attributes    "attribute 'n' at P is already defined"
//   namespaces    "an unknown namespace prefix 'p' at P", "namespace 'p' at P is
//                 already defined", "'xml' namespace prefix mapped to wrong URI
//                 at P", "the 'xml' namespace URI is used for not 'xml' prefix at
//                 P", "the 'xmlns' URI is used at P, but it must not be declared",
//                 "the 'xmlns' prefix is used at P, but it must not be"
//   limits        "nodes limit reached" (2^32 - 1 records, or a text of 2 GiB),
//                 "more than 2^32 attributes were parsed",
//                 "more than 2^16 unique namespaces were parsed"
//
// Texts handed out are views into the parsed text or into the document's own
// storage; the caller keeps the parsed text alive as long as the Document.
// Node handles are two words and stay valid while their Document lives (a
// Document may be moved; its handles follow it).
#pragma once

#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "xml/tree.hpp"

namespace vellory::xml {

struct Error {
    std::string text;  // e.g. "unknown entity reference 'nbsp' at 3:5"
};

class Node;

// The attributes of one element in document order: a range of Attribute
// values (built on access from the compact records), with size and indexing.
class AttributeRange {
public:
    class iterator {
    public:
        using value_type = Attribute;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const detail::Tree* t, uint32_t i) : tree_(t), i_(i) {}
        Attribute operator*() const noexcept { return make(tree_, i_); }
        iterator& operator++() noexcept {
            ++i_;
            return *this;
        }
        iterator operator++(int) noexcept {
            auto old = *this;
            ++i_;
            return old;
        }
        bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }

    private:
        const detail::Tree* tree_ = nullptr;
        uint32_t i_ = 0;
    };

    AttributeRange() = default;
    AttributeRange(const detail::Tree* t, uint32_t begin, uint32_t end) : tree_(t), begin_(begin), end_(end) {}
    iterator begin() const noexcept { return {tree_, begin_}; }
    iterator end() const noexcept { return {tree_, end_}; }
    size_t size() const noexcept { return end_ - begin_; }
    bool empty() const noexcept { return begin_ == end_; }
    Attribute operator[](size_t i) const noexcept { return make(tree_, begin_ + static_cast<uint32_t>(i)); }

private:
    static Attribute make(const detail::Tree* t, uint32_t i) noexcept {
        const detail::AttributeRecord& a = t->attributes[i];
        return {t->namespaces[a.ns], t->text(a.local), t->text(a.value)};
    }

    const detail::Tree* tree_ = nullptr;
    uint32_t begin_ = 0, end_ = 0;
};

// Forward range of nodes produced by a step function over record indices.
template <typename Step>
class NodeRange;

class Node {
public:
    Node() = default;

    explicit operator bool() const noexcept { return tree_ != nullptr; }
    bool operator==(const Node& other) const noexcept = default;

    NodeKind kind() const noexcept { return rec().kind; }
    bool is_element() const noexcept { return rec().kind == NodeKind::Element; }
    bool is_text() const noexcept { return rec().kind == NodeKind::Text; }

    // Elements: the name as written ("dc:title"), the part after any prefix
    // ("title"), and the namespace name its prefix is bound to ("" for none).
    // Processing instructions: the target, for all three name calls.
    std::string_view qualified_name() const noexcept { return has_name() ? name() : std::string_view{}; }
    std::string_view local_name() const noexcept {
        const auto& r = rec();
        if (r.kind != NodeKind::Element) return r.kind == NodeKind::ProcessingInstruction ? name() : std::string_view{};
        std::string_view q = name();  // a qualified name has at most one colon
        size_t colon = q.find(':');
        return colon == std::string_view::npos ? q : q.substr(colon + 1);
    }
    std::string_view namespace_name() const noexcept {
        return is_element() ? tree_->namespaces[rec().ns] : std::string_view{};
    }

    // Text nodes: one run of character data, with CDATA sections and
    // references directly adjacent to it merged in. Comments: their content.
    // Processing instructions: the data after the target. Elements: "".
    std::string_view text() const noexcept {
        const auto& r = rec();
        switch (r.kind) {
            case NodeKind::Element: return {};
            case NodeKind::ProcessingInstruction: return tree_->text(tree_->attributes[r.attr_end - 1].value);
            default: return name();
        }
    }

    Node first_child() const noexcept { return rec().end > index_ + 1 ? Node(tree_, index_ + 1) : Node(); }
    Node next_sibling() const noexcept {
        uint32_t next = rec().end;
        return next < tree_->nodes[rec().parent].end ? Node(tree_, next) : Node();
    }
    // The parent element; none for nodes at the top level of the document.
    Node parent() const noexcept { return rec().parent != 0 ? Node(tree_, rec().parent) : Node(); }

    // The element's attributes in document order (empty for other nodes).
    inline AttributeRange attributes() const noexcept;
    // The value of the attribute with this local name and no namespace.
    inline std::optional<std::string_view> attribute(std::string_view local_name) const noexcept;
    // The value of the attribute with this namespace name and local name.
    inline std::optional<std::string_view> attribute(std::string_view ns, std::string_view local_name) const noexcept;

    // The first child that is a text node, or "" when there is none.
    std::string_view first_text() const noexcept {
        for (Node c = first_child(); c; c = c.next_sibling()) {
            if (c.is_text()) return c.text();
        }
        return {};
    }

    // Children in order; all descendants in document order (this node excluded).
    inline auto children() const noexcept;
    inline auto descendants() const noexcept;

private:
    friend class Document;
    template <typename Step>
    friend class NodeRange;

    Node(const detail::Tree* tree, uint32_t index) noexcept : tree_(tree), index_(index) {}
    const detail::NodeRecord& rec() const noexcept { return tree_->nodes[index_]; }
    std::string_view name() const noexcept { return tree_->text(rec().str); }
    bool has_name() const noexcept {
        return rec().kind == NodeKind::Element || rec().kind == NodeKind::ProcessingInstruction;
    }

    const detail::Tree* tree_ = nullptr;
    uint32_t index_ = 0;
};

// Iterates from a first node by a step over the tree until a limit index.
template <typename Step>
class NodeRange {
public:
    class iterator {
    public:
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const detail::Tree* t, uint32_t i) : tree_(t), i_(i) {}
        Node operator*() const noexcept { return Node(tree_, i_); }
        iterator& operator++() noexcept {
            i_ = Step{}(*tree_, i_);
            return *this;
        }
        iterator operator++(int) noexcept {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }

    private:
        const detail::Tree* tree_ = nullptr;
        uint32_t i_ = 0;
    };

    NodeRange(const detail::Tree* t, uint32_t first, uint32_t limit) : tree_(t), first_(first), limit_(limit) {}
    iterator begin() const noexcept { return {tree_, first_}; }
    iterator end() const noexcept { return {tree_, limit_}; }

private:
    const detail::Tree* tree_;
    uint32_t first_, limit_;
};

namespace detail {
// Children: jump over each child's subtree; the parent's end stops the walk.
struct SiblingStep {
    uint32_t operator()(const Tree& t, uint32_t i) const noexcept { return t.nodes[i].end; }
};
// Document order: the next record.
struct RecordStep {
    uint32_t operator()(const Tree&, uint32_t i) const noexcept { return i + 1; }
};
// Document order, elements only.
struct ElementStep {
    uint32_t operator()(const Tree& t, uint32_t i) const noexcept {
        uint32_t n = static_cast<uint32_t>(t.nodes.size());
        do {
            ++i;
        } while (i < n && t.nodes[i].kind != NodeKind::Element);
        return i;
    }
};
}  // namespace detail

inline AttributeRange Node::attributes() const noexcept {
    const auto& r = rec();
    if (r.kind != NodeKind::Element) return {};
    return {tree_, tree_->nodes[index_ - 1].attr_end, r.attr_end};
}

inline std::optional<std::string_view> Node::attribute(std::string_view local_name) const noexcept {
    const auto& r = rec();
    if (r.kind != NodeKind::Element) return std::nullopt;
    for (uint32_t i = tree_->nodes[index_ - 1].attr_end; i < r.attr_end; ++i) {
        const detail::AttributeRecord& a = tree_->attributes[i];
        if (a.ns == 0 && a.local.length == local_name.size() && tree_->text(a.local) == local_name) {
            return tree_->text(a.value);
        }
    }
    return std::nullopt;
}

inline std::optional<std::string_view> Node::attribute(std::string_view ns, std::string_view local_name) const noexcept {
    for (const Attribute a : attributes()) {
        if (a.local_name == local_name && a.namespace_name == ns) return a.value;
    }
    return std::nullopt;
}

inline auto Node::children() const noexcept {
    return NodeRange<detail::SiblingStep>(tree_, index_ + 1, rec().end);
}
inline auto Node::descendants() const noexcept {
    return NodeRange<detail::RecordStep>(tree_, index_ + 1, rec().end);
}

class Document {
public:
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    Node root_element() const noexcept { return Node(tree_.get(), root_); }
    // The top-level nodes: comments and processing instructions around the root element, and the root.
    auto top_level() const noexcept { return NodeRange<detail::SiblingStep>(tree_.get(), 1, size()); }
    // Every node in document order (prolog and epilog nodes included).
    auto nodes() const noexcept { return NodeRange<detail::RecordStep>(tree_.get(), 1, size()); }
    // Every element in document order, starting with the root element.
    auto elements() const noexcept { return NodeRange<detail::ElementStep>(tree_.get(), root_, size()); }

    size_t node_count() const noexcept { return size() - 1; }

    // Built by the parser from a complete tree.
    Document(std::unique_ptr<detail::Tree> tree, uint32_t root) : tree_(std::move(tree)), root_(root) {}

private:
    uint32_t size() const noexcept { return static_cast<uint32_t>(tree_->nodes.size()); }

    std::unique_ptr<detail::Tree> tree_;
    uint32_t root_;
};

// Parses `text` (UTF-8). The returned Document may point into `text`.
std::expected<Document, Error> parse(std::string_view text);

}  // namespace vellory::xml
