// The EPUB 3 navigation document generated from a table of contents: an
// XHTML document with one nav element of type "toc" holding nested ordered
// lists. A leaf entry is one line "<li><a href=...>title</a></li>" (an empty
// href gives an empty attribute); a parent is an li holding its link, or a
// span when its href is empty, and then its children's list at the same
// indentation as that link. Indentation is two spaces a level; every line
// ends in a line feed. Titles and hrefs are escaped and written as stored.
#pragma once

#include <string>
#include <vector>

#include "model/toc.hpp"

namespace vellory {

std::string build_nav_document(const std::vector<TocEntry>& toc);

}  // namespace vellory
