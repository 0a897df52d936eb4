// Conversion of one XHTML or HTML content document into Markdown.
//
// A character scanner, not a parser: the text between the body tags goes
// through four sequential passes (entities and tags with link markers, link
// markers into Markdown links, whitespace folding, line trimming). Every
// input text gives an output text; nothing here fails.
#pragma once

#include <string>
#include <string_view>

namespace vellory::markdown {

// The Markdown of `text`, which must be valid UTF-8 (decode lossily first).
// Returns the empty text when the body holds no text.
std::string xhtml_to_markdown(std::string_view text);

// The working texts of the passes, kept between documents so that a book's
// conversion allocates them once rather than once per chapter.
struct MarkdownScratch {
    std::string first;
    std::string second;
};

// Appends the Markdown of `text` (the same as `xhtml_to_markdown`) to `out`
// and returns the number of bytes appended; what `out` held stays as it was.
size_t append_xhtml_markdown(std::string_view text, std::string& out, MarkdownScratch& scratch);

}  // namespace vellory::markdown
