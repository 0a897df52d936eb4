// Book edits made from Python: adding items and the cover. Metadata setters
// use metadata.hpp directly; the table of contents and spine are replaced
// wholesale by the module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/book.hpp"

namespace vellory {

// Adds an item with the caller's type code: codes 1 to 11 are kept, every
// other code becomes 0; a properties text containing "nav" makes it 4, else
// one containing "cover-image" makes it 10. The media type is not consulted.
void append_raw_item(Book& book, std::string id, std::string href, std::string media_type, ByteBuffer content,
                     uint8_t item_type, std::optional<std::string> properties);

// The media type `set_cover` gives a file name, from its extension (the text
// after the last full stop, or the whole name without one), lower-cased.
std::string_view cover_media_type(std::string_view file_name);

// Adds the item "cover-image" (type 10) and the entry "OPF"/"cover".
void set_cover(Book& book, std::string file_name, ByteBuffer content);

}  // namespace vellory
