// NCX reading. Label and target are looked for among all descendants of a
// navPoint; the descendants of an element are the records directly after it,
// so each search is a flat forward scan that stops at the first match. The
// navPoint nesting is walked with an explicit stack of open nodes, as in the
// navigation document reader.
#include "reader/ncx_document.hpp"

#include "reader/nav_document.hpp"

namespace vellory {
namespace {

xml::Node first_descendant_named(xml::Node root, std::string_view local_name) {
    for (xml::Node n : root.descendants()) {
        if (n.is_element() && n.local_name() == local_name) return n;
    }
    return {};
}

void read_point(xml::Node point, TocEntry& entry) {
    if (xml::Node label = first_descendant_named(point, "navLabel")) {
        if (xml::Node text = first_descendant_named(label, "text")) {
            xml::Node first = text.first_child();
            if (first && first.is_text()) entry.title.assign(first.text());
        }
    }
    if (xml::Node content = first_descendant_named(point, "content"))
        entry.href.assign(content.attribute("src").value_or(std::string_view{}));
}

}  // namespace

std::vector<TocEntry> parse_nav_points(xml::Node node, unsigned depth) {
    std::vector<TocEntry> result;
    if (depth >= kMaxTocDepth) return result;
    struct Frame {
        xml::Node next;
        std::vector<TocEntry>* out;
        unsigned depth;
    };
    std::vector<Frame> stack;
    stack.push_back({node.first_child(), &result, depth});
    while (!stack.empty()) {
        Frame& top = stack.back();
        xml::Node point = top.next;
        if (!point) {
            stack.pop_back();
            continue;
        }
        top.next = point.next_sibling();
        if (!point.is_element() || point.local_name() != "navPoint") continue;
        TocEntry& entry = top.out->emplace_back();
        read_point(point, entry);
        unsigned child_depth = top.depth + 1;
        if (child_depth < kMaxTocDepth) stack.push_back({point.first_child(), &entry.children, child_depth});
    }
    return result;
}

Result<std::vector<TocEntry>> parse_ncx_document(std::string_view text) {
    auto doc = xml::parse(text);
    if (!doc) return fail(EpubError::xml(std::move(doc.error().text)));
    for (xml::Node e : doc->elements()) {
        if (e.local_name() == "navMap") return parse_nav_points(e, 0);
    }
    return std::vector<TocEntry>{};
}

}  // namespace vellory
