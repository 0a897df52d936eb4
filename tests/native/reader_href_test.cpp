// resolve_href: pieces joined against the base without normalising the base,
// without decoding, and never climbing above the archive's root.
#include <gtest/gtest.h>

#include "reader/href.hpp"

namespace {

struct HrefCase {
    const char* base;
    const char* href;
    const char* expected;
};

const HrefCase kCases[] = {
    {"OEBPS/", "Text/ch1.xhtml", "OEBPS/Text/ch1.xhtml"},
    {"OEBPS/", "../Images/cover.jpg", "Images/cover.jpg"},
    {"OEBPS/", "../../../style.css", "style.css"},            // ".." stops at the root
    {"OEBPS/", "/Text/ch1.xhtml", "OEBPS/Text/ch1.xhtml"},    // a leading "/" is not absolute
    {"OEBPS/", "./a//b/./c.xhtml", "OEBPS/a/b/c.xhtml"},
    {"OEBPS/", "Text/", "OEBPS/Text"},
    {"OEBPS/", "", "OEBPS"},
    {"OEBPS/", "ch1.xhtml#p3", "OEBPS/ch1.xhtml#p3"},        // fragment stays
    {"OEBPS/", "My%20File.xhtml", "OEBPS/My%20File.xhtml"},  // no percent-decoding
    {"OEBPS/", "...", "OEBPS/..."},
    {"OEBPS/", "a\\b.xhtml", "OEBPS/a\\b.xhtml"},
    {"OEBPS/", "s://h/p.xhtml", "OEBPS/s:/h/p.xhtml"},
    {"", "content.xhtml", "content.xhtml"},
    {"", "..", ""},
    {"a/../b/", "c.xhtml", "a/../b/c.xhtml"},  // the base is taken as it is
    {"a/b/", "../../../c.xhtml", "c.xhtml"},
    {"EPUB/", "nav.xhtml", "EPUB/nav.xhtml"},
    {"EPUB/", "../chapter.xhtml", "chapter.xhtml"},
    {"EPUB/", "/images/a.png", "EPUB/images/a.png"},
    {"//", "//", ""},
    {"a/b/", "x/../../y", "a/y"},
};

TEST(ResolveHref, JoinsPiecesWithoutDecodingOrClimbingAboveRoot) {
    for (const HrefCase& c : kCases) {
        EXPECT_EQ(vellory::resolve_href(c.base, c.href), c.expected) << "base '" << c.base << "' href '" << c.href << "'";
    }
}

}  // namespace
