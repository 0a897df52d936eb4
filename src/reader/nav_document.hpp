// EPUB 3 navigation document: the table of contents from its "toc" nav.
//
// The nav chosen is the first element (document order) with local name "nav"
// whose `epub:type` (the type attribute in the OPS namespace) is exactly
// "toc"; failing that, the first "nav" with any attribute of local name
// "type" exactly "toc". Its first child "ol" is the top list. In a list,
// each "li" child gives one entry: its first child "a" (title: the trimmed
// text, href: its un-namespaced "href") or else its first child "span"
// (title only); its first child "ol" gives the entry's children. Names are
// compared by local name only, exactly. Hrefs stay as written.
//
// Lists deeper than 100 levels are cut: level-100 entries have no children.
// Neither list nesting nor markup inside a title is followed by recursion,
// so no document can exhaust the stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/epub_error.hpp"
#include "model/toc.hpp"
#include "reader/package.hpp"
#include "xml/document.hpp"

namespace vellory {

// The first manifest entry (document order) whose properties contain "nav"
// as a substring, or null.
const ManifestEntry* find_nav_item(const Manifest& manifest) noexcept;

// The table of contents (possibly empty), or EpubError::Xml when the text
// does not parse.
Result<std::vector<TocEntry>> parse_nav_document(std::string_view text);

// The entries of one "ol" element read at `depth` (0 for the top list).
std::vector<TocEntry> parse_nav_list(xml::Node ol, unsigned depth);

// Appends the text of every text node below `element`, in document order.
void collect_text(xml::Node element, std::string& out);

// collect_text without White_Space at either end.
std::string trimmed_text(xml::Node element);

}  // namespace vellory
