// In-scope namespace bindings while a document is parsed.
//
// Every xmlns declaration pushes one binding; closing the element that
// declared it pops it again (`unwind` to the mark taken at the element's
// start). Each binding remembers the binding it shadows, and a map from
// prefix to its innermost binding makes a prefix lookup O(1) however deep the
// nesting or however many prefixes are in scope. The default namespace is a
// plain variable with the same save-and-restore discipline, since nearly
// every element name is looked up there.
//
// Namespace names are interned: each distinct name gets one index into the
// tree's namespace table (0 is "no namespace", 1 the XML namespace), so an
// element stores four bytes for its namespace and never a copy.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/tree.hpp"

namespace vellory::xml::detail {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr uint32_t kNoNamespace = 0;
inline constexpr uint32_t kXmlNamespaceIndex = 1;

class NamespaceScope {
public:
    // Names are copied into `store` when first seen.
    NamespaceScope(std::vector<std::string_view>& table, NameStore& store, uint32_t max_unique);

    // The index of `name` in the table, adding it when new; kNone when adding
    // it would pass the limit on distinct namespace names.
    uint32_t intern(std::string_view name);

    uint32_t mark() const noexcept { return static_cast<uint32_t>(bindings_.size()); }
    // Binds `prefix` ("" for the default namespace) to the namespace `ns`;
    // ns 0 unbinds it for the rest of the scope.
    void bind(std::string_view prefix, uint32_t ns);
    // Pops every binding made after `mark`.
    void unwind(uint32_t mark);

    uint32_t default_namespace() const noexcept { return default_ns_; }
    // The namespace bound to a non-empty prefix; kNoNamespace when unbound.
    uint32_t lookup(std::string_view prefix) const;

private:
    struct Binding {
        std::string_view prefix;
        uint32_t shadowed;  // previous binding of the prefix, or kNone; for "" the previous default
    };

    std::vector<std::string_view>& table_;
    NameStore& store_;
    uint32_t max_unique_;
    std::unordered_map<std::string_view, uint32_t> interned_;
    std::vector<Binding> bindings_;
    std::vector<uint32_t> binding_ns_;
    std::unordered_map<std::string_view, uint32_t> innermost_;  // prefix -> binding index
    uint32_t default_ns_ = kNoNamespace;
};

}  // namespace vellory::xml::detail
