// The byte-level scanning helpers of the Markdown passes against the
// generated Unicode tables and a plain byte loop: a White_Space matcher
// that drifted from the table, or a vector search that misses a byte near a
// block boundary, would change folding and tag handling silently.
#include <gtest/gtest.h>

#include <string>

#include "markdown/text_scan.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

using namespace vellory::markdown;

TEST(MarkdownScan, WhiteSpaceMatcherAgreesWithTableForEveryCodePoint) {
    std::string s;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        s.clear();
        vellory::unicode::append_utf8(s, cp);
        bool ws = vellory::unicode::is_white_space(cp);
        ASSERT_EQ(white_space_at(s, 0), ws ? s.size() : 0) << static_cast<uint32_t>(cp);
        ASSERT_EQ(white_space_before(s, s.size()), ws ? s.size() : 0) << static_cast<uint32_t>(cp);
        if (ws) {
            ASSERT_TRUE(may_start_white_space(static_cast<unsigned char>(s[0])));
        }
        // Cut short at the end of the text it is no match.
        if (s.size() > 1) {
            ASSERT_EQ(white_space_at(std::string_view(s).substr(0, s.size() - 1), 0), 0u);
        }
    }
}

TEST(MarkdownScan, VectorSearchesFindTheFirstHitAtEveryOffset) {
    const char singles[] = {'&', '<', '\t', '\n', '\r', '\x0B', '\x0C', '\xC2', '\xE1', '\xE2', '\xE3', ' '};
    const char misses[] = {'a', '\x08', '\x0E', '\x1F', '!', '\xC1', '\xC3', '\xE0', '\xE4', '\x80', '\xFF', '>'};
    for (size_t len : {1, 15, 16, 17, 31, 32, 33, 70}) {
        for (char miss : misses) {
            std::string plain(len, miss);
            EXPECT_EQ(find_markup(plain, 0), len);
            EXPECT_EQ(find_fold_event(plain, 1), len);
        }
        for (size_t at = 1; at < len; ++at) {
            for (char hit : singles) {
                std::string s(len, 'x');
                s[at] = hit;
                bool markup = hit == '&' || hit == '<';
                // A lone space is no fold event; two in a row are, at the second.
                bool fold = !markup && hit != ' ';
                for (size_t from : {size_t{1}, (at + 1) / 2, at}) {
                    EXPECT_EQ(find_markup(s, from), markup ? at : len);
                    EXPECT_EQ(find_fold_event(s, from), fold ? at : len);
                }
                if (hit == ' ' && at + 1 < len) {
                    s[at + 1] = ' ';
                    EXPECT_EQ(find_fold_event(s, 1), at + 1);
                }
            }
        }
    }
}

TEST(MarkdownScan, BlankSkipStopsAtLineFeedsAndOtherBytes) {
    for (size_t len : {0, 1, 15, 16, 17, 33}) {
        for (char blank : {' ', '\t', '\r', '\x0B', '\x0C'}) {
            std::string s(len, blank);
            EXPECT_EQ(skip_ascii_blanks(s, 0), len);
            for (size_t at = 0; at < len; ++at)
                for (char stop : {'\n', 'x', '\xC2', '\0'}) {
                    std::string t = s;
                    t[at] = stop;
                    EXPECT_EQ(skip_ascii_blanks(t, 0), at);
                }
        }
    }
}
