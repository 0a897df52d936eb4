// The OCF container document (META-INF/container.xml): where the package
// document of a publication lives inside its archive.
#pragma once

#include <string>
#include <string_view>

#include "model/epub_error.hpp"

namespace vellory {

// The OCF container namespace, as the container document must use it.
inline constexpr std::string_view kContainerNamespace = "urn:oasis:names:tc:opendocument:xmlns:container";

// The full-path of the first rootfile element (in document order, anywhere
// in the tree) that is in the container namespace and carries an
// un-prefixed full-path attribute, exactly as written (references expanded,
// white space normalised as in any attribute; not trimmed; may be empty).
// Errors: EpubError::Xml with the parser's text when the document is not
// well-formed; EpubError NoRootfile when no element matches.
Result<std::string> find_rootfile_path(std::string_view container_text);

}  // namespace vellory
