// A whole book as one Markdown text: a header with the first title and the
// first creator, then the Markdown of every content document of the spine in
// spine order, with "\n\n---\n\n" between chapters that are not empty.
#pragma once

#include <string>

#include "model/book.hpp"

namespace vellory::markdown {

// The Markdown of `book`. Loads the content of every XHTML/HTML document
// item (lazily read ones included); never fails.
std::string book_to_markdown(const Book& book);

}  // namespace vellory::markdown
