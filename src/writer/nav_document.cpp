// build_nav_document: the nested lists are written with an explicit stack of
// open lists, so a table of contents of any depth is written without
// recursion. A table of depth d indents up to level 2d + 1; indentation
// stops growing at the level of the deepest table a reader keeps
// (kMaxTocDepth levels), so deeper tables cost a bounded width per line.
#include "writer/nav_document.hpp"

#include <algorithm>

#include "writer/xml_text.hpp"

namespace vellory {
namespace {

struct OpenList {
    const std::vector<TocEntry>* entries;
    size_t next;
    size_t level;
};

constexpr size_t kMaxIndent = 2 * kMaxTocDepth + 1;

void indent(std::string& out, size_t level) { out.append(2 * std::min(level, kMaxIndent), ' '); }

void append_link(std::string& out, const TocEntry& entry) {
    out.append("<a href=\"");
    append_xml_attribute_value(out, entry.href);
    out.append("\">");
    append_xml_escaped(out, entry.title);
    out.append("</a>");
}

void open_list(std::string& out, std::vector<OpenList>& stack, const std::vector<TocEntry>& entries, size_t level) {
    indent(out, level);
    out.append("<ol>\n");
    stack.push_back({&entries, 0, level});
}

}  // namespace

std::string build_nav_document(const std::vector<TocEntry>& toc) {
    std::string out;
    out.reserve(256 + 80 * toc.size());
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
        "<head><title>Table of Contents</title></head>\n"
        "<body>\n"
        "  <nav epub:type=\"toc\">\n"
        "    <h1>Table of Contents</h1>\n");
    std::vector<OpenList> stack;
    if (!toc.empty()) open_list(out, stack, toc, 2);
    while (!stack.empty()) {
        OpenList& top = stack.back();
        if (top.next == top.entries->size()) {
            size_t level = top.level;
            stack.pop_back();
            indent(out, level);
            out.append("</ol>\n");
            if (!stack.empty()) {
                indent(out, stack.back().level + 1);
                out.append("</li>\n");
            }
            continue;
        }
        const TocEntry& entry = (*top.entries)[top.next++];
        size_t n = top.level;
        indent(out, n + 1);
        if (entry.children.empty()) {
            out.append("<li>");
            append_link(out, entry);
            out.append("</li>\n");
            continue;
        }
        out.append("<li>\n");
        indent(out, n + 2);
        if (entry.href.empty()) {
            out.append("<span>");
            append_xml_escaped(out, entry.title);
            out.append("</span>\n");
        } else {
            append_link(out, entry);
            out.push_back('\n');
        }
        open_list(out, stack, entry.children, n + 2);  // `top` is not used after this
    }
    out.append("  </nav>\n</body>\n</html>\n");
    return out;
}

}  // namespace vellory
