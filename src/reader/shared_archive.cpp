// The lazy loader over the index kept from the read: look-up, the oversized-
// item rule on the declared size (and on data that decodes past the limit),
// then one read into a buffer sized from the declared size.
#include "reader/shared_archive.hpp"

#include <string>

#include "reader/archive_entry.hpp"
#include "reader/warning.hpp"

namespace vellory {
namespace {

void warn_oversized(std::string_view path, uint64_t size) {
    std::string text = "skipping oversized item '";
    text.append(path);
    text.append("' (");
    text.append(std::to_string(size));
    text.append(" bytes)");
    write_warning(text);
}

}  // namespace

Result<std::shared_ptr<SharedArchive>> SharedArchive::open(ByteBuffer bytes) {
    auto archive = zip::Archive::open_memory(bytes.span());
    if (!archive) return fail(EpubError::zip(std::move(archive.error().text)));
    return std::make_shared<SharedArchive>(std::move(bytes), std::move(*archive));
}

ByteBuffer SharedArchive::load_entry(std::string_view archive_path) const {
    auto located = archive_.locate(archive_path);
    if (!located) return {};
    uint64_t declared = located->entry->uncompressed_size;
    if (declared > MAX_ENTRY_SIZE) {
        warn_oversized(archive_path, declared);
        return {};
    }
    ByteBuffer out;
    auto report = archive_.read(*located, out, MAX_ENTRY_SIZE);
    if (!report) return {};
    if (report->cap_exceeded) {
        warn_oversized(archive_path, report->produced);
        return {};
    }
    return out;
}

}  // namespace vellory
