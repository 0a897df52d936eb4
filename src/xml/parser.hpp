// The XML scanner and tree builder (internal to src/xml).
//
// One pass over the text, left to right, with an explicit stack of open
// elements: no function recurses on anything the document controls. Every
// step returns false after recording the first error; nothing is thrown for
// malformed input. The pieces live in separate files by construct:
//   parser.cpp     document structure, character data, comments, PIs, CDATA, end tags
//   start_tag.cpp  start tags, attributes, references, namespace resolution
//   doctype.cpp    the document type declaration, checked and skipped
//   errors.cpp     error texts and row:column positions
//
// Invariants while parsing:
//   - `p_` never passes `end_`; every look-ahead is bounds-checked;
//   - nodes are appended in document order, so a record's index is its
//     pre-order position and `end` is filled in when its element closes;
//   - a text run is pending (not yet a node) until the next markup that is
//     not a CDATA section; it is a view while it is one contiguous slice of
//     the input, and is copied only once it needs a change or a join.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "xml/document.hpp"
#include "xml/namespaces.hpp"
#include "xml/tree.hpp"

namespace vellory::xml::detail {

struct Limits {
    uint64_t max_nodes = UINT32_MAX;            // including the document record
    uint64_t max_attributes = UINT32_MAX;
    uint32_t max_namespaces = 1u << 16;         // distinct namespace names
};

class Parser {
public:
    Parser(std::string_view text, Tree& tree, Limits limits);

    // Parses the whole text. On failure `error()` holds the message.
    bool run();
    uint32_t root() const noexcept { return root_; }
    std::string& error() noexcept { return error_; }

private:
    struct QName {
        std::string_view text;
        uint32_t colon = 0;  // 0 when there is no prefix (a prefix is never empty)
        std::string_view prefix() const { return text.substr(0, colon); }
        std::string_view local() const { return colon ? text.substr(colon + 1) : text; }
    };
    struct RawAttribute {
        QName name;
        TextRef value;
        const char* at;
        uint32_t ns = 0;
        bool is_declaration = false;
    };
    struct OpenElement {
        uint32_t node;
        std::string_view name;
        uint32_t ns_mark;
    };
    enum class Run : uint8_t { None, View, Copy };

    // parser.cpp: structure
    bool parse_xml_declaration();
    bool parse_pseudo_attribute(std::string_view name, std::string_view& value);
    bool parse_misc_or_root(bool& found_root);
    bool parse_content();
    bool parse_comment(bool make_node);
    bool parse_pi(bool make_node);
    bool parse_cdata();
    bool parse_end_tag();
    bool parse_character_data_step();
    void reserve_storage(size_t size);
    bool add_node(NodeKind kind, TextRef str, uint32_t& index);
    TextRef input_ref(const char* from, const char* to) const noexcept {
        return {static_cast<uint32_t>(from - input_), static_cast<uint32_t>(to - from)};
    }
    TextRef input_ref(std::string_view s) const noexcept { return input_ref(s.data(), s.data() + s.size()); }
    TextRef arena_ref(std::string_view s) {
        TextRef r{kArenaBit | static_cast<uint32_t>(t_.arena.size()), static_cast<uint32_t>(s.size())};
        t_.arena.append(s.data(), s.size());
        return r;
    }
    // The text a reference stands for while parsing (valid until the arena grows).
    std::string_view view_of(TextRef r) const noexcept {
        const char* base = r.offset & kArenaBit ? reinterpret_cast<const char*>(t_.arena.data()) : input_;
        return {base + (r.offset & ~kArenaBit), r.length};
    }
    // Records the data of the processing instruction just added.
    bool add_pi_data(uint32_t index, TextRef data);
    bool flush_run();
    void run_view(const char* a, const char* b);
    void run_copy_bytes(std::string_view s);
    // Appends [from, to) to `out` with CR and CR LF turned into LF.
    static void append_normalised(std::string& out, const char* from, const char* to);
    // Scans raw content (comment, PI, CDATA) until `terminator`; checks characters.
    bool scan_raw(std::string_view terminator, const char*& content_end, bool& had_cr);

    // start_tag.cpp
    bool parse_start_tag();
    bool scan_qname(QName& name);
    bool scan_name(std::string_view& name);
    bool parse_attribute_value(char quote, TextRef& value);
    bool parse_reference(std::string& out);
    bool open_element(const QName& name, const char* at, bool empty);
    bool declare_namespaces();
    bool check_duplicates();
    bool check_resolved_duplicates();

    // doctype.cpp
    bool parse_doctype();
    bool parse_external_id();
    bool parse_quoted(bool public_id);
    bool parse_internal_subset();
    bool skip_markup_declaration();

    // errors.cpp
    bool fail(std::string text);
    bool fail_at(std::string_view before, const char* at, std::string_view after = {});
    bool fail_end();
    bool fail_unknown(const char* at);
    bool fail_char(const char* at);  // non-XML character at `at`
    bool fail_char_value(char32_t cp, const char* at);
    bool fail_expected(char wanted, const char* at);
    bool fail_expected(std::string_view description, const char* at);
    bool fail_expected_text(std::string_view text, const char* at);
    std::string position(const char* at) const;
    std::string character_at(const char* at) const;

    // Helpers.
    bool at_end() const noexcept { return p_ >= end_; }
    bool starts_with(std::string_view s) const noexcept {
        return static_cast<size_t>(end_ - p_) >= s.size() && std::string_view(p_, s.size()) == s;
    }
    bool skip_space() noexcept;
    bool expect(char c);
    uint32_t parent_index() const noexcept { return open_.empty() ? 0 : open_.back().node; }

    const char* input_;  // the text as given (offsets count from here)
    const char* begin_;  // after a byte order mark
    const char* p_;
    const char* end_;
    Tree& t_;
    Limits limits_;
    NamespaceScope scope_;
    std::vector<OpenElement> open_;
    std::vector<RawAttribute> raw_;
    std::vector<uint32_t> order_;     // scratch for duplicate checks on large elements
    std::vector<uint32_t> prefixed_;  // scratch: indices of prefixed attributes
    std::string attr_buf_;
    std::string ref_buf_;
    Run run_ = Run::None;
    const char* run_a_ = nullptr;
    const char* run_b_ = nullptr;
    std::string run_buf_;
    uint32_t root_ = 0;
    bool seen_doctype_ = false;
    std::string error_;
};

// Parses with the given limits (the public `parse` uses the defaults).
std::expected<Document, Error> parse_with_limits(std::string_view text, const Limits& limits);

}  // namespace vellory::xml::detail
