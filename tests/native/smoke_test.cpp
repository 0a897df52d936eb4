#include <gtest/gtest.h>

#include "model/epub_error.hpp"
#include "unicode/utf8.hpp"

using vellory::EpubError;

TEST(EpubErrorDisplay, PrefixAndPayload) {
    EXPECT_EQ(EpubError::zip("x").display(), "ZIP error: x");
    EXPECT_EQ(EpubError(EpubError::Kind::OpfNotFound, "a/b.opf").display(), "OPF file not found in archive: a/b.opf");
    EXPECT_EQ(EpubError(EpubError::Kind::EmptySpine).display(), "Book must have at least one spine entry");
}

TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacementEach) {
    using vellory::unicode::decode_utf8_lossy;
    EXPECT_EQ(decode_utf8_lossy("ab"), "ab");
    EXPECT_EQ(decode_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // E1 80 is a cut-short prefix: one replacement; then 'x'.
    EXPECT_EQ(decode_utf8_lossy("\xE1\x80x"), "\xEF\xBF\xBDx");
    // ED A0 80 (a surrogate): ED alone is a subpart, then A0 and 80 each.
    EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
    EXPECT_TRUE(vellory::unicode::is_valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
    EXPECT_FALSE(vellory::unicode::is_valid_utf8("\xC0\xAF"));
}
