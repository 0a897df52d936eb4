// The mimetype check (see mimetype.hpp): the entry is read through the
// archive directly, not through read_archive_entry, since the entry limit
// does not apply to it; the data the archive layer produces is still capped.
#include "reader/mimetype.hpp"

#include <string>

#include "reader/archive_entry.hpp"
#include "reader/warning.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

namespace vellory {

void check_mimetype(const zip::Archive& archive) {
    auto located = archive.locate("mimetype");
    if (!located) return;
    // The usual entry holds 20 bytes; anything decoding past the entry limit
    // is not a media type worth quoting and is passed over.
    ByteBuffer bytes;
    auto report = archive.read(*located, bytes, MAX_ENTRY_SIZE);
    if (!report || report->cap_exceeded) return;
    std::string_view text = bytes.view();
    if (!unicode::is_valid_utf8(text)) return;
    std::string_view trimmed = unicode::trim_white_space(text);
    if (trimmed == "application/epub+zip") return;
    std::string warning = "mimetype file contains '";
    warning.append(trimmed);
    warning.append("', expected 'application/epub+zip'");
    write_warning(warning);
}

}  // namespace vellory
