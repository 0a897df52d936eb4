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

}  // namespace vellory::markdown
