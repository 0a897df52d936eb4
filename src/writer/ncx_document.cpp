// build_ncx_document: navPoints are written with an explicit stack of the
// entry lists being walked, so a table of contents of any depth is written
// without recursion. A list opened for a written entry's children closes
// that entry's navPoint when it is done; a list that stands in for a
// skipped entry closes nothing. A table of depth d indents up to level
// d + 2; indentation stops growing at the level of the deepest table a
// reader keeps (kMaxTocDepth levels), so deeper tables cost a bounded width
// per line.
#include "writer/ncx_document.hpp"

#include <algorithm>
#include <cstdint>

#include "writer/xml_text.hpp"

namespace vellory {
namespace {

struct OpenList {
    const std::vector<TocEntry>* entries;
    size_t next;
    size_t depth;
    bool closes_parent;  // the list holds the children of a navPoint at depth - 1
};

constexpr size_t kMaxIndent = kMaxTocDepth + 2;

void indent(std::string& out, size_t level) { out.append(2 * std::min(level, kMaxIndent), ' '); }

}  // namespace

std::string build_ncx_document(const Book& book, std::string_view uid) {
    std::string_view title = first_dc_value(book.metadata, "title").value_or("Untitled");
    std::string out;
    out.reserve(256 + 150 * book.toc.size());
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
        "  <head>\n"
        "    <meta name=\"dtb:uid\" content=\"");
    append_xml_attribute_value(out, uid);
    out.append("\"/>\n  </head>\n  <docTitle><text>");
    append_xml_escaped(out, title);
    out.append("</text></docTitle>\n  <navMap>\n");

    uint32_t counter = 1;
    std::vector<OpenList> stack;
    if (!book.toc.empty()) stack.push_back({&book.toc, 0, 2, false});
    while (!stack.empty()) {
        OpenList& top = stack.back();
        if (top.next == top.entries->size()) {
            bool closes = top.closes_parent;
            size_t depth = top.depth;
            stack.pop_back();
            if (closes) {
                indent(out, depth - 1);
                out.append("</navPoint>\n");
            }
            continue;
        }
        const TocEntry& entry = (*top.entries)[top.next++];
        size_t d = top.depth;
        if (entry.href.empty() && !entry.children.empty()) {
            stack.push_back({&entry.children, 0, d, false});
            continue;
        }
        std::string number = std::to_string(counter);
        indent(out, d);
        out.append("<navPoint id=\"np");
        out.append(number);
        out.append("\" playOrder=\"");
        out.append(number);
        out.append("\">\n");
        indent(out, d + 1);
        out.append("<navLabel><text>");
        append_xml_escaped(out, entry.title);
        out.append("</text></navLabel>\n");
        indent(out, d + 1);
        out.append("<content src=\"");
        append_xml_attribute_value(out, entry.href);
        out.append("\"/>\n");
        ++counter;
        if (entry.children.empty()) {
            indent(out, d);
            out.append("</navPoint>\n");
        } else {
            stack.push_back({&entry.children, 0, d + 1, true});
        }
    }
    out.append("  </navMap>\n</ncx>\n");
    return out;
}

}  // namespace vellory
