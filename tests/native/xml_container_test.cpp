// find_rootfile_path: which element of the container document names the
// package document, and how its failures are reported.
#include <gtest/gtest.h>

#include "reader/container.hpp"

using vellory::EpubError;
using vellory::find_rootfile_path;

namespace {

// With its line feed the declaration is exactly 22 characters, and the DOCTYPE test drops it with
// substr(22), so changing it breaks that test. It also puts the rootfiles line on row 3.
constexpr const char* kHead = "<?xml version=\"1.0\"?>\n";

// Wraps the markup in a rootfiles element under a container root in the container namespace; an
// empty argument leaves rootfiles with no child.
std::string container(std::string_view rootfiles) {
    return std::string(kHead) +
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "  <rootfiles>" + std::string(rootfiles) + "</rootfiles>\n</container>\n";
}

}  // namespace

// A rootfile without full-path is passed over. The first one with full-path wins even when its
// media type is not the package type. The value comes back with only references resolved, so
// surrounding spaces and an empty path are kept. Matching goes by namespace, not prefix, and
// reaches a rootfile at any depth, even as the root.
TEST(RootfilePath, FirstMatchingRootfileWins) {
    struct Case {
        std::string text;
        std::string path;
    } cases[] = {
        {container("<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"),
         "OEBPS/content.opf"},
        {container("<rootfile media-type=\"x\"/><rootfile full-path=\"b.opf\"/>"), "b.opf"},
        {container("<rootfile full-path=\"a.opf\" media-type=\"text/plain\"/><rootfile full-path=\"b.opf\"/>"), "a.opf"},
        {container("<rootfile full-path=\" a b.opf \"/>"), " a b.opf "},
        {container("<rootfile full-path=\"OEBPS&#x2F;p&amp;q.opf\"/>"), "OEBPS/p&q.opf"},
        {container("<rootfile full-path=\"\"/>"), ""},
        {container("<rootfile xmlns:c=\"urn:c\" c:full-path=\"no.opf\" full-path=\"yes.opf\"/>"), "yes.opf"},
        {std::string(kHead) + "<c:container xmlns:c=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                              "<c:rootfiles><c:rootfile full-path=\"p.opf\"/></c:rootfiles></c:container>",
         "p.opf"},
        {"<rootfile xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" full-path=\"root.opf\"/>", "root.opf"},
        {container("<x><y><rootfile full-path=\"deep.opf\"/></y></x>"), "deep.opf"},
        {container("<rootfile full-path=\"\xEF\xBF\xBD.opf\"/>"), "\xEF\xBF\xBD.opf"},
    };
    for (const auto& c : cases) {
        auto path = find_rootfile_path(c.text);
        ASSERT_TRUE(path.has_value()) << c.text << "\n" << path.error().display();
        EXPECT_EQ(*path, c.path) << c.text;
    }
}

// None of these has a rootfile with an unprefixed full-path in the exact container namespace. A
// missing namespace, other letter case, or a URI with a trailing slash all fail to match, and each
// is reported as NoRootfile rather than an XML error.
TEST(RootfilePath, NoMatchingElementIsNoRootfile) {
    for (std::string text : {
             std::string("<container><rootfiles><rootfile full-path=\"a.opf\"/></rootfiles></container>"),
             container("<rootfile xmlns:c=\"urn:c\" c:full-path=\"a.opf\"/>"),
             container("<RootFile full-path=\"a.opf\"/>"),
             container("<rootfile xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container/\" full-path=\"a.opf\"/>"),
             container(""),
         }) {
        auto path = find_rootfile_path(text);
        ASSERT_FALSE(path.has_value()) << text;
        EXPECT_EQ(path.error().kind(), EpubError::Kind::NoRootfile);
        EXPECT_EQ(path.error().display(), "No rootfile found in container.xml");
    }
}

// The entity error at 3:36 counts kHead's declaration as row 1 and the ampersand as column 36 of
// the rootfiles line.
TEST(RootfilePath, ParseFailuresCarryTheParserText) {
    auto undeclared = find_rootfile_path(container("<rootfile full-path=\"a&nbsp;.opf\"/>"));
    ASSERT_FALSE(undeclared);
    EXPECT_EQ(undeclared.error().kind(), EpubError::Kind::Xml);
    EXPECT_EQ(undeclared.error().display(), "XML parsing error: unknown entity reference 'nbsp' at 3:36");
    auto broken = find_rootfile_path("<container>");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().display(), "XML parsing error: the root node was opened but never closed");
}

// With kHead removed, the DOCTYPE comes first and the container root follows it directly.
TEST(RootfilePath, DocumentTypeDeclarationIsSkipped) {
    auto path = find_rootfile_path("<!DOCTYPE container>" + container("<rootfile full-path=\"a.opf\"/>").substr(22));
    ASSERT_TRUE(path.has_value()) << path.error().display();
    EXPECT_EQ(*path, "a.opf");
}
