// Fuzz target: the XML parser over arbitrary bytes.
//
// The bytes are decoded as UTF-8 with replacement (as the reader does), parsed,
// and the whole tree is walked: every node's names, texts and attributes are
// read, and the sibling/parent links are followed, so a tree whose records
// disagree with each other shows up as an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "unicode/utf8.hpp"
#include "xml/document.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

size_t touch(std::string_view s) { return s.empty() ? 0 : static_cast<unsigned char>(s.front()) + s.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text =
        vellory::unicode::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    auto doc = vellory::xml::parse(text);
    if (!doc) return static_cast<int>(doc.error().text.empty());  // an error always has a text
    size_t sum = 0;
    for (vellory::xml::Node n : doc->nodes()) {
        sum += touch(n.qualified_name()) + touch(n.local_name()) + touch(n.namespace_name()) + touch(n.text());
        for (vellory::xml::Attribute a : n.attributes()) {
            sum += touch(a.namespace_name) + touch(a.local_name) + touch(a.value);
        }
        if (n.attribute("id")) ++sum;
        if (vellory::xml::Node p = n.parent()) check(p.is_element());
        for (vellory::xml::Node c : n.children()) check(n.is_element() && c.parent() == n);
        if (vellory::xml::Node c = n.first_child()) check(c.parent() == n);
        sum += touch(n.first_text());
        if (vellory::xml::Node s = n.next_sibling()) check(s.parent() == n.parent());
    }
    for (vellory::xml::Node n : doc->elements()) check(n.is_element());
    size_t top_elements = 0;
    for (vellory::xml::Node n : doc->top_level()) {
        check(!n.parent());
        top_elements += n.is_element();
    }
    check(top_elements == 1);  // exactly one root element
    vellory::xml::Node root = doc->root_element();
    check(root.is_element() && !root.parent());
    for (vellory::xml::Node n : root.descendants()) sum += n.kind() == vellory::xml::NodeKind::Text;
    return sum == static_cast<size_t>(-1);
}
