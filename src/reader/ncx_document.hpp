// NCX (EPUB 2 navigation control file): the table of contents from its
// first "navMap", wherever it stands.
//
// Each "navPoint" child gives one entry. Its title is the first character
// data of the first "text" element inside the first "navLabel" among all
// the navPoint's descendants (nested navPoints included), taken unchanged,
// and empty when that "text" is empty or starts with anything but text. Its
// href is the un-namespaced "src" of the first "content" descendant, as
// written. Its children are its own navPoint children. Names are compared by
// local name only, exactly. navPoints deeper than 100 levels are cut; the
// nesting is followed with an explicit stack.
#pragma once

#include <string_view>
#include <vector>

#include "model/epub_error.hpp"
#include "model/toc.hpp"
#include "xml/document.hpp"

namespace vellory {

// The table of contents (empty without a navMap), or EpubError::Xml when the
// text does not parse.
Result<std::vector<TocEntry>> parse_ncx_document(std::string_view text);

// The entries of the navPoint children of `node`, read at `depth`
// (0 for the navMap).
std::vector<TocEntry> parse_nav_points(xml::Node node, unsigned depth);

}  // namespace vellory
