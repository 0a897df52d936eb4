// Navigation document reading. The tree's records are in document order with
// each element's descendants directly after it, so collect_text is a flat
// walk over the descendants. List nesting is followed with an explicit stack
// of open lists; an entry's children vector is filled only while its own
// list is suspended, so the pointers held on the stack stay valid.
#include "reader/nav_document.hpp"

#include "reader/namespaces.hpp"
#include "unicode/properties.hpp"

namespace vellory {
namespace {

xml::Node first_child_named(xml::Node parent, std::string_view local_name) {
    for (xml::Node c : parent.children()) {
        if (c.is_element() && c.local_name() == local_name) return c;
    }
    return {};
}

bool is_toc_nav_strict(xml::Node e) {
    return e.local_name() == "nav" && e.attribute(ns::kOps, "type") == std::optional<std::string_view>("toc");
}

bool is_toc_nav_loose(xml::Node e) {
    if (e.local_name() != "nav") return false;
    for (const xml::Attribute& a : e.attributes()) {
        if (a.local_name == "type" && a.value == "toc") return true;
    }
    return false;
}

// Title and href of one li.
void read_label(xml::Node li, TocEntry& entry) {
    xml::Node span;
    for (xml::Node c : li.children()) {
        if (!c.is_element()) continue;
        if (c.local_name() == "a") {
            entry.href.assign(c.attribute("href").value_or(std::string_view{}));
            entry.title = trimmed_text(c);
            return;
        }
        if (!span && c.local_name() == "span") span = c;
    }
    if (span) entry.title = trimmed_text(span);
}

}  // namespace

const ManifestEntry* find_nav_item(const Manifest& manifest) noexcept {
    for (const ManifestEntry& e : manifest.entries()) {
        if (e.properties && e.properties->find("nav") != std::string_view::npos) return &e;
    }
    return nullptr;
}

void collect_text(xml::Node element, std::string& out) {
    for (xml::Node n : element.descendants()) {
        if (n.is_text()) out.append(n.text());
    }
}

std::string trimmed_text(xml::Node element) {
    std::string text;
    collect_text(element, text);
    std::string_view trimmed = unicode::trim_white_space(text);
    if (trimmed.size() == text.size()) return text;
    return std::string(trimmed);
}

std::vector<TocEntry> parse_nav_list(xml::Node ol, unsigned depth) {
    std::vector<TocEntry> result;
    if (depth >= kMaxTocDepth) return result;
    struct Frame {
        xml::Node next;               // next child of the list still to visit
        std::vector<TocEntry>* out;   // where this list's entries go
        unsigned depth;
    };
    std::vector<Frame> stack;
    stack.push_back({ol.first_child(), &result, depth});
    while (!stack.empty()) {
        Frame& top = stack.back();
        xml::Node li = top.next;
        if (!li) {
            stack.pop_back();
            continue;
        }
        top.next = li.next_sibling();
        if (!li.is_element() || li.local_name() != "li") continue;
        TocEntry& entry = top.out->emplace_back();
        read_label(li, entry);
        unsigned child_depth = top.depth + 1;
        if (child_depth >= kMaxTocDepth) continue;
        if (xml::Node sub = first_child_named(li, "ol")) stack.push_back({sub.first_child(), &entry.children, child_depth});
    }
    return result;
}

Result<std::vector<TocEntry>> parse_nav_document(std::string_view text) {
    auto doc = xml::parse(text);
    if (!doc) return fail(EpubError::xml(std::move(doc.error().text)));
    xml::Node chosen;
    for (xml::Node e : doc->elements()) {
        if (is_toc_nav_strict(e)) {
            chosen = e;
            break;
        }
    }
    if (!chosen) {
        for (xml::Node e : doc->elements()) {
            if (is_toc_nav_loose(e)) {
                chosen = e;
                break;
            }
        }
    }
    if (!chosen) return std::vector<TocEntry>{};
    xml::Node ol = first_child_named(chosen, "ol");
    if (!ol) return std::vector<TocEntry>{};
    return parse_nav_list(ol, 0);
}

}  // namespace vellory
