// The package document ("EPUB/content.opf") of a written book.
//
// EPUB 2 mode when the book's version text begins with "2", EPUB 3 mode
// otherwise; the version written is "2.0" or "3.0". The document holds, in
// order: the declaration and the package start tag (unique-identifier: the
// first identifier's own id when it passes the name rule, else "BookId");
// the metadata (identifiers, titles, languages, creators, then the other
// Dublin Core names in the store's insertion order; the EPUB 3 refinements
// those lines collected; a generated dcterms:modified in EPUB 3 mode unless
// the book holds one; the OPF entries in insertion order); the manifest, one
// item per book item in list order plus the generated navigation document's
// item when asked; the spine. Nothing else: metadata under other namespace
// keys, guides, links and prefixes are not written.
#pragma once

#include <cstdint>
#include <string>

#include "model/book.hpp"

namespace vellory {

// An NCX item: media type exactly "application/x-dtbncx+xml" (the item type
// is not looked at).
bool is_ncx_item(const ItemData& item) noexcept;
// A navigation document item: item type 4 and media type exactly
// "application/xhtml+xml".
bool is_nav_document_item(const ItemData& item) noexcept;

// True when the version text selects EPUB 2 output.
bool is_epub2_version(std::string_view version) noexcept;

// The manifest id of the added navigation document: "nav", or when an item
// already has that id (a reader keeps only the last item of an id, so the
// book's own item would be lost), the first free "nav-N".
std::string added_nav_id(const Book& book);

// The whole document; never fails.
std::string build_opf_document(const Book& book, bool has_ncx, bool add_nav);

// "YYYY-MM-DDThh:mm:ssZ" for whole seconds since 1970-01-01T00:00:00Z (UTC,
// proleptic Gregorian calendar, no leap seconds; negative counts as 0).
std::string format_utc_timestamp(int64_t seconds);

// The real-time clock now, formatted; a clock that cannot be read is an
// internal fault.
std::string current_utc_timestamp();

}  // namespace vellory
