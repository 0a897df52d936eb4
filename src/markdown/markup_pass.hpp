// The first Markdown pass: entity references and tags of the body slice.
//
// Writes the text between tags, resolves references that end in ";", turns
// the block and inline tags of a fixed table into Markdown marks and every
// opening "a" tag that carries an href into a link marker: "[", U+0000,
// "HREF:", the target, U+0000 (rewritten by the link pass). The text of a
// heading, quote or item starts on its marker's line, and a heading stays on
// one line.
#pragma once

#include <string>
#include <string_view>

namespace vellory::markdown {

// Writes the first pass over `body` (valid UTF-8) into `out`, which it clears.
void markup_pass(std::string_view body, std::string& out);

// Appends "\n" unless `out` is empty or already ends in "\n".
inline void ensure_trailing_newline(std::string& out) {
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
}

}  // namespace vellory::markdown
