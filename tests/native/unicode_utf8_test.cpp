// UTF-8 validation against the lossy decoder as a control: a byte string is
// well-formed exactly when decoding it with replacement gives it back
// unchanged. Every string of one and two bytes, and three- and four-byte
// strings built from the boundary bytes of each range, guard the fast
// block validation against accepting overlongs, surrogates, values past
// U+10FFFF or cut-short sequences.
#include <gtest/gtest.h>

#include <string>

#include "unicode/utf8.hpp"

using vellory::unicode::decode_utf8_lossy;
using vellory::unicode::is_valid_utf8;

namespace {

bool control(const std::string& s) { return decode_utf8_lossy(s) == s; }

}  // namespace

TEST(Utf8Validation, AgreesWithLossyDecoderOnShortStrings) {
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int a = 0; a < 256; ++a) {
        std::string one(1, static_cast<char>(a));
        ASSERT_EQ(is_valid_utf8(one), control(one)) << a;
        for (int b = 0; b < 256; ++b) {
            std::string two = one + static_cast<char>(b);
            ASSERT_EQ(is_valid_utf8(two), control(two)) << a << " " << b;
        }
    }
    for (unsigned char a : edges)
        for (unsigned char b : edges)
            for (unsigned char c : edges) {
                std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                ASSERT_EQ(is_valid_utf8(three), control(three));
                for (unsigned char d : edges) {
                    std::string four = three + static_cast<char>(d);
                    ASSERT_EQ(is_valid_utf8(four), control(four));
                    // At every offset around a sixteen-byte block boundary.
                    for (size_t lead : {7, 12, 13, 14, 15, 16}) {
                        std::string padded = std::string(lead, 'a') + four + "xyz";
                        ASSERT_EQ(is_valid_utf8(padded), control(padded));
                        padded += std::string(16, 'b');
                        ASSERT_EQ(is_valid_utf8(padded), control(padded));
                    }
                }
            }
}

TEST(Utf8Validation, AgreesWithLossyDecoderOnLongMixedText) {
    // Valid text of every sequence length with one byte flipped at a time,
    // so each fault lands at every position relative to the blocks.
    std::string valid;
    for (int i = 0; i < 12; ++i) valid += "ab\xC3\xA9\xE0\xA4\x86 \xED\x9F\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBFz";
    ASSERT_TRUE(is_valid_utf8(valid));
    const unsigned char replacements[] = {0x00, 0x7F, 0x80, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xF5};
    for (size_t at = 0; at < valid.size(); ++at) {
        for (unsigned char r : replacements) {
            std::string s = valid;
            s[at] = static_cast<char>(r);
            ASSERT_EQ(is_valid_utf8(s), control(s)) << at << " " << int(r);
        }
        std::string cut = valid.substr(0, at);
        ASSERT_EQ(is_valid_utf8(cut), control(cut)) << at;
    }
}
