// Finding the package document through the container document: the first
// {container namespace}rootfile element with a full-path attribute wins; its
// position in the tree, its media-type and any other element are ignored.
#include "reader/container.hpp"

#include "xml/document.hpp"

namespace vellory {

Result<std::string> find_rootfile_path(std::string_view container_text) {
    auto doc = xml::parse(container_text);
    if (!doc) return fail(EpubError::xml(std::move(doc.error().text)));
    for (xml::Node e : doc->elements()) {
        if (e.local_name() != "rootfile" || e.namespace_name() != kContainerNamespace) continue;
        if (auto path = e.attribute("full-path")) return std::string(*path);
    }
    return fail(EpubError(EpubError::Kind::NoRootfile));
}

}  // namespace vellory
