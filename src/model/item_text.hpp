// Plain text of a content document or navigation document, by a simple tag
// stripper: markup between "<" and ">" is dropped (no other rule: comments,
// scripts and references are not special), white-space runs become one space,
// and the ends are trimmed.
#pragma once

#include <optional>
#include <string>

#include "model/item.hpp"

namespace vellory {

// None for items of other types than 9 and 4 (their content is not touched).
std::optional<std::string> item_text(const ItemData& item);

// The stripping itself, over bytes decoded as UTF-8 with replacement.
std::string strip_markup(std::string_view bytes);

}  // namespace vellory
