// Entry point of the XML parser: runs the scanner over a fresh tree and hands
// the tree over as a Document, or the first error as an Error.
#include "xml/document.hpp"

#include "xml/parser.hpp"

namespace vellory::xml {

namespace detail {

std::expected<Document, Error> parse_with_limits(std::string_view text, const Limits& limits) {
    auto tree = std::make_unique<Tree>();
    Parser parser(text, *tree, limits);
    if (!parser.run()) return std::unexpected(Error{std::move(parser.error())});
    uint32_t root = parser.root();
    return Document(std::move(tree), root);
}

}  // namespace detail

std::expected<Document, Error> parse(std::string_view text) { return detail::parse_with_limits(text, {}); }

}  // namespace vellory::xml
