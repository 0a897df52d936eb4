// Metadata refinements: EPUB 3 meta elements that qualify a Dublin Core
// element through `refines="#id"`.
//
// Four properties are folded: role, file-as, display-seq and group-position.
// A meta entry (under "OPF") whose "property" is one of them and whose
// "refines" target (leading "#" characters removed) is the "id" of a Dublin
// Core entry sets that entry's attribute "opf:<property>" to the meta's value
// and is then removed; a name left without entries disappears from "OPF"
// (the key "OPF" itself stays). Of several Dublin Core entries with one id,
// the last in store order is the target; of several metas folding into one
// attribute, the last wins. Everything else stays as it is.
#pragma once

#include "model/metadata.hpp"

namespace vellory {

// Folds the refinements in place; never fails.
void apply_refines(MetadataStore& store);

}  // namespace vellory
