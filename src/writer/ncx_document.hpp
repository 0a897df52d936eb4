// The NCX generated from a table of contents: a head with the dtb:uid meta,
// the docTitle (the first Dublin Core title, "Untitled" without one) and a
// navMap of nested navPoints. NavPoints are numbered "np1", "np2", ... with
// the same play order, in pre-order over the written entries. An entry
// without href that has children leaves no navPoint of its own: its children
// take its place at its depth. Indentation is two spaces a level; every line
// ends in a line feed. Titles, hrefs and the uid are escaped.
#pragma once

#include <string>
#include <string_view>

#include "model/book.hpp"

namespace vellory {

std::string build_ncx_document(const Book& book, std::string_view uid);

}  // namespace vellory
