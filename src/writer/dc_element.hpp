// One Dublin Core element line of the package metadata, and the EPUB 3
// refinements it leaves to be written after all of them.
//
// The line is four spaces, "<dc:" and the name, the attributes chosen by the
// mode, " id=\"...\"" when the element has an id, ">", the escaped value,
// "</dc:" and the name, ">" and a line feed.
//
// The element id: the id passed by the caller (the unique identifier, or a
// later identifier's own id), else the entry's own "id" attribute whatever
// its value, else in EPUB 3 mode, when the entry carries a refinable
// attribute, a generated "dc-id-N" from the document's counter; a generated
// id skips every N whose id an entry of the book's metadata already carries,
// so a book this writer made can be edited and written again without two
// elements sharing an id.
//
// Attributes go in ascending byte order of their keys; "id" is written last,
// as the element id. EPUB 2 mode writes every key that can be written as an
// attribute name. EPUB 3 mode writes only "dir" and "xml:lang" and turns the
// EPUB 2 style attributes "opf:display-seq", "opf:event", "opf:file-as",
// "opf:group-position", "opf:role" and "opf:scheme" into refinements of the
// element (the reader folds those same refinements back into attributes);
// everything else is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/metadata.hpp"

namespace vellory {

struct PendingRefine {
    std::string element_id;  // without "#"
    std::string property;    // the key without "opf:"
    std::string value;
};

struct DcElementContext {
    bool epub3 = true;
    std::vector<PendingRefine> pending;
    uint32_t counter = 0;
    // Ids that entries of the book's metadata carry; generated ids avoid them.
    std::unordered_set<std::string_view> taken_ids;
};

// The ids that entries under "DC" and "OPF" carry in their "id" attribute
// (views into the store).
std::unordered_set<std::string_view> metadata_ids(const MetadataStore& store);

// Appends the line of `entry` as the element dc:`name` (a name the caller
// has checked) and collects its refinements in `context`.
void write_dc_element(std::string& out, std::string_view name, const MetadataEntry& entry,
                      std::optional<std::string_view> passed_id, DcElementContext& context);

// The entry's attributes in ascending byte order of their keys (views).
std::vector<const AttributeMap::value_type*> sorted_attributes(const AttributeMap& attributes);

}  // namespace vellory
