// SharedArchive: the ArchiveBuffer of one lazy read. It owns one copy of the
// whole archive and the archive index opened over that copy once, at the
// read; every later load of an item looks its entry up in that index, so
// loading all items costs one central-directory pass in total, not one per
// item. The index is immutable and its reads keep no position, so items may
// be loaded from any thread.
#pragma once

#include <memory>
#include <string_view>

#include "base/byte_buffer.hpp"
#include "model/epub_error.hpp"
#include "model/item.hpp"
#include "zip/archive.hpp"

namespace vellory {

class SharedArchive final : public ArchiveBuffer {
public:
    // Takes the bytes over and indexes them; EpubError::Zip when they are
    // not a usable archive (the bytes are then freed).
    static Result<std::shared_ptr<SharedArchive>> open(ByteBuffer bytes);

    const zip::Archive& archive() const noexcept { return archive_; }

    // The lazy loader: the entry's bytes with its CRC-32 verified, or empty
    // bytes on any failure. An entry declaring more than MAX_ENTRY_SIZE bytes
    // (or decoding past it) gives the oversized-item warning and no bytes.
    ByteBuffer load_entry(std::string_view archive_path) const override;

    SharedArchive(ByteBuffer bytes, zip::Archive archive) : bytes_(std::move(bytes)), archive_(std::move(archive)) {}

private:
    ByteBuffer bytes_;      // the archive; its storage never moves while archive_ views it
    zip::Archive archive_;  // index over bytes_
};

}  // namespace vellory
