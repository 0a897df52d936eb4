// read_archive_entry: lookup, the declared-size check, then one read into a
// buffer reserved at the declared size (see archive_entry.hpp).
#include "reader/archive_entry.hpp"

namespace vellory {

std::string oversize_refusal_text(std::string_view name, uint64_t size) {
    std::string text = "ZIP entry '";
    text += name;
    text += "' exceeds maximum size (";
    text += std::to_string(size);
    text += " bytes > ";
    text += std::to_string(MAX_ENTRY_SIZE);
    text += " bytes)";
    return text;
}

EpubError to_epub_error(zip::Error error) {
    if (error.kind == zip::Error::Kind::Io) return EpubError::io(std::move(error.text));
    return EpubError::zip(std::move(error.text));
}

Result<ByteBuffer> read_located_entry(const zip::Archive& archive, const zip::LocatedEntry& entry,
                                      std::string_view name) {
    ByteBuffer bytes;
    auto read = archive.read(entry, bytes, MAX_ENTRY_SIZE);
    if (!read) return fail(to_epub_error(std::move(read.error())));
    // The cap on the read catches data that decodes past MAX_ENTRY_SIZE even when the declared
    // size passed the check, so the refusal quotes the produced count the archive reports, not the
    // declared size.
    if (read->cap_exceeded) return fail(EpubError::write(oversize_refusal_text(name, read->produced)));
    return bytes;
}

Result<ByteBuffer> read_archive_entry(const zip::Archive& archive, std::string_view name) {
    auto located = archive.locate(name);
    // The located entry's own error text is kept but always becomes EpubError::zip here; only
    // errors from the read itself can become EpubError::io.
    if (!located) return fail(EpubError::zip(std::move(located.error().text)));
    const uint64_t declared = located->entry->uncompressed_size;
    // The check runs before any data is read, so an entry declaring 200000000 bytes is refused
    // without being decompressed.
    if (declared > MAX_ENTRY_SIZE) return fail(EpubError::write(oversize_refusal_text(name, declared)));
    return read_located_entry(archive, *located, name);
}

}  // namespace vellory
