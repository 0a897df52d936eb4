// Reading one archive entry whole, with the per-entry size limit.
//
// Every document and item the reader takes out of a publication comes through
// here. An entry whose declared uncompressed size is over MAX_ENTRY_SIZE is
// refused before any of its data is read, and data that decodes past the
// limit (whatever the entry declares) is refused the same way, so no entry
// costs more than MAX_ENTRY_SIZE + 1 bytes of memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_buffer.hpp"
#include "model/epub_error.hpp"
#include "zip/archive.hpp"

namespace vellory {

inline constexpr uint64_t MAX_ENTRY_SIZE = 104'857'600;

// The entry `name` (exact match), decoded and CRC-checked. Errors:
//   EpubError::Zip   the archive did not give the entry (absent, refused at
//                    lookup, unusable local header), carrying its text;
//   EpubError::Write the refusal text of oversize_refusal_text, for a declared
//                    size over the limit or data that decodes past it;
//   EpubError::Io    "Invalid checksum", "corrupt deflate stream" or an
//                    operating-system error while reading the data.
Result<ByteBuffer> read_archive_entry(const zip::Archive& archive, std::string_view name);

// The data of an entry already located (for callers that check the declared
// size themselves); errors as above, less EpubError::Zip.
Result<ByteBuffer> read_located_entry(const zip::Archive& archive, const zip::LocatedEntry& entry,
                                      std::string_view name);

// "ZIP entry '<name>' exceeds maximum size (<size> bytes > 104857600 bytes)".
std::string oversize_refusal_text(std::string_view name, uint64_t size);

// Archive errors become EpubError::Zip, I/O errors EpubError::Io.
EpubError to_epub_error(zip::Error error);

}  // namespace vellory
