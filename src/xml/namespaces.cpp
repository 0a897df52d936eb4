// In-scope namespace bindings: see namespaces.hpp for the scheme.
#include "xml/namespaces.hpp"

namespace vellory::xml::detail {

NamespaceScope::NamespaceScope(std::vector<std::string_view>& table, NameStore& store, uint32_t max_unique)
    : table_(table), store_(store), max_unique_(max_unique) {
    // Slot 0 is the empty name for "no namespace" and slot 1 the XML namespace, matching
    // kNoNamespace and kXmlNamespaceIndex; assign drops whatever the table held.
    table_.assign({std::string_view{}, kXmlNamespace});
    interned_.emplace(kXmlNamespace, kXmlNamespaceIndex);
}

uint32_t NamespaceScope::intern(std::string_view name) {
    if (name.empty()) return kNoNamespace;
    auto it = interned_.find(name);
    if (it != interned_.end()) return it->second;
    // The table holds "" besides the distinct names.
    if (table_.size() - 1 >= max_unique_) return kNone;
    // The new index is the table size before the push, so the first interned name gets 2.
    auto index = static_cast<uint32_t>(table_.size());
    // The map key must be the stored copy, since the map keeps the view after this call returns.
    std::string_view kept = store_.copy(name);
    table_.push_back(kept);
    interned_.emplace(kept, index);
    return index;
}

void NamespaceScope::bind(std::string_view prefix, uint32_t ns) {
    if (prefix.empty()) {
        // A default binding saves the previous default for unwind and leaves innermost_ alone.
        bindings_.push_back({prefix, default_ns_});
        binding_ns_.push_back(ns);
        default_ns_ = ns;
        return;
    }
    auto index = static_cast<uint32_t>(bindings_.size());
    // For a prefix already in scope, try_emplace keeps the old binding index, which is saved as
    // shadowed before being overwritten.
    auto [it, inserted] = innermost_.try_emplace(prefix, index);
    bindings_.push_back({prefix, inserted ? kNone : it->second});
    binding_ns_.push_back(ns);
    if (!inserted) it->second = index;
}

void NamespaceScope::unwind(uint32_t mark) {
    // Pops run newest first, so each restore sees the state from before that binding.
    while (bindings_.size() > mark) {
        const Binding& b = bindings_.back();
        if (b.prefix.empty()) {
            default_ns_ = b.shadowed;
        } else if (b.shadowed == kNone) {
            innermost_.erase(b.prefix);
        } else {
            innermost_[b.prefix] = b.shadowed;
        }
        bindings_.pop_back();
        binding_ns_.pop_back();
    }
}

uint32_t NamespaceScope::lookup(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNamespaceIndex;
    if (innermost_.empty()) return kNoNamespace;
    auto it = innermost_.find(prefix);
    // A prefix unbound with ns 0 yields 0, the same as one never bound.
    return it == innermost_.end() ? kNoNamespace : binding_ns_[it->second];
}

}  // namespace vellory::xml::detail
