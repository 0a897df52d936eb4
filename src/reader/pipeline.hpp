// The reading pipeline over an opened archive, shared by every source and
// mode: mimetype check, container document, package document (version,
// metadata, manifest, spine), items, table of contents, refinements, book.
#pragma once

#include <memory>

#include "model/book.hpp"
#include "reader/read_epub.hpp"
#include "zip/archive.hpp"

namespace vellory {

class SharedArchive;

// Reads the book in `archive`. With `lazy` non-null (a lazy read; `archive`
// is then its index) items are left unfilled and refer to it; otherwise
// every item's content is read now.
Result<Book> run_pipeline(const zip::Archive& archive, const ReadOptions& options,
                          const std::shared_ptr<const SharedArchive>& lazy);

}  // namespace vellory
