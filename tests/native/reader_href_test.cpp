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

struct DecodeCase {
    const char* path;
    const char* expected;
};

// Each piece decodes on its own; a piece whose decoding would split, hide a
// NUL, climb, or be invalid UTF-8 stays as written.
const DecodeCase kDecodeCases[] = {
    {"EPUB/My%20File.xhtml", "EPUB/My File.xhtml"},
    {"EPUB/text/%C3%A91.xhtml", "EPUB/text/\xC3\xA9" "1.xhtml"},
    {"EPUB/%e3%81%82", "EPUB/\xE3\x81\x82"},  // lower-case hex digits
    {"EPUB/a%2Fb/c%20d", "EPUB/a%2Fb/c d"},      // "/" would split the piece
    {"EPUB/a%00b", "EPUB/a%00b"},
    {"EPUB/%2E%2E/x", "EPUB/%2E%2E/x"},           // ".." would climb
    {"EPUB/%2e/x", "EPUB/%2e/x"},
    {"EPUB/%2E%2E%2E", "EPUB/..."},
    {"EPUB/%C3%28", "EPUB/%C3%28"},               // invalid UTF-8
    {"EPUB/%C3/%A9", "EPUB/%C3/%A9"},             // no joining across pieces
    {"EPUB/100%", "EPUB/100%"},
    {"EPUB/%4", "EPUB/%4"},
    {"EPUB/%zz%41", "EPUB/%zzA"},
    {"EPUB/%2541", "EPUB/%41"},                   // decoded once
    {"no-escape.xhtml", "no-escape.xhtml"},
    {"", ""},
};

TEST(DecodePercentPieces, DecodesEachPieceOrKeepsItAsWritten) {
    for (const DecodeCase& c : kDecodeCases) {
        EXPECT_EQ(vellory::decode_percent_pieces(c.path), c.expected) << "path '" << c.path << "'";
    }
}

}  // namespace
