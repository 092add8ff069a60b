// File names between UTF-16 and UTF-8: separators, 8-bit package bytes, surrogates, room.
#include <gtest/gtest.h>

#include <string>

#include "platform/path_text.h"
#include "support/test_support.h"

namespace {

// Checks the conversion of file names from UTF-16 to UTF-8 and back, each with a table of cases
// and a test of the room needed. Both directions replace malformed input by U+FFFD instead of
// failing; they return false only when the result and its terminator do not fit. Only narrowing
// changes separators, so the two are not exact inverses.
struct NarrowCase {
    const char* why;
    KString wide;
    std::string utf8;
};

class NarrowPath : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowPath, ConvertsToUtf8) {
    const NarrowCase& c = GetParam();
    char out[64];
    ASSERT_TRUE(narrowPath(c.wide.c_str(), out, sizeof out)) << c.why;
    EXPECT_EQ(std::string(out), c.utf8) << c.why;
}

// The surrogate pair joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes. A
// surrogate without its partner becomes EF BF BD, and the character after it is kept.
INSTANTIATE_TEST_SUITE_P(Platform, NarrowPath, ::testing::Values(
    NarrowCase{"backslashes become slashes", KString(KT("out\\Env_2/Wood.Texture2D")),
               "out/Env_2/Wood.Texture2D"},
    NarrowCase{"package byte 0xE9 is Latin-1", KString{kchar('a'), kchar(0xE9)}, "a\xC3\xA9"},
    NarrowCase{"package bytes 0x80 and 0xFF", KString{kchar(0x80), kchar(0xFF)}, "\xC2\x80\xC3\xBF"},
    NarrowCase{"three-byte character", KString{kchar(0x20AC)}, "\xE2\x82\xAC"},
    NarrowCase{"surrogate pair", KString{kchar(0xD83D), kchar(0xDE00)}, "\xF0\x9F\x98\x80"},
    NarrowCase{"lone high surrogate", KString{kchar(0xD83D), kchar('x')}, "\xEF\xBF\xBDx"},
    NarrowCase{"lone low surrogate at the end", KString{kchar('x'), kchar(0xDE00)}, "x\xEF\xBF\xBD"},
    NarrowCase{"empty", KString(), ""}));

TEST(NarrowPath, RefusesWhatDoesNotFitWithItsTerminator) {
    char out[8];
    EXPECT_TRUE(narrowPath(KT("abcdefg"), out, 8));
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_FALSE(narrowPath(KT("abcdefgh"), out, 8));
    // A multi-byte character is never split: "abcde" + 3 bytes needs 9.
    const kchar euro[] = {'a', 'b', 'c', 'd', 'e', kchar(0x20AC), 0};
    EXPECT_FALSE(narrowPath(euro, out, 8));
    // Even an empty name needs one byte for its terminator.
    EXPECT_FALSE(narrowPath(KT(""), out, 0));
}

struct WidenCase {
    const char* why;
    std::string utf8;
    KString wide;
};

class WidenPath : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenPath, ConvertsFromUtf8) {
    const WidenCase& c = GetParam();
    kchar out[64];
    ASSERT_TRUE(widenPath(c.utf8.c_str(), out, 64)) << c.why;
    EXPECT_EQ(KString(out), c.wide) << c.why;
}

// Malformed input gives one U+FFFD for each byte, not for each sequence. The overlong C0 AF must
// not decode to the slash it encodes, or it would add a separator to the path.
INSTANTIATE_TEST_SUITE_P(Platform, WidenPath, ::testing::Values(
    WidenCase{"ASCII keeps its slashes", "/tmp/a", KString(KT("/tmp/a"))},
    WidenCase{"two-byte sequence", "\xC3\xA9", KString{kchar(0xE9)}},
    WidenCase{"four-byte sequence", "\xF0\x9F\x98\x80", KString{kchar(0xD83D), kchar(0xDE00)}},
    WidenCase{"stray continuation byte", "a\x80z", KString{kchar('a'), kchar(0xFFFD), kchar('z')}},
    WidenCase{"sequence cut by the end", "a\xE2\x82", KString{kchar('a'), kchar(0xFFFD), kchar(0xFFFD)}},
    WidenCase{"overlong form", "\xC0\xAF", KString{kchar(0xFFFD), kchar(0xFFFD)}}));

TEST(WidenPath, RefusesWhatDoesNotFitWithItsTerminator) {
    kchar out[4];
    EXPECT_TRUE(widenPath("abc", out, 4));
    EXPECT_FALSE(widenPath("abcd", out, 4));
    EXPECT_FALSE(widenPath("ab\xF0\x9F\x98\x80", out, 4));  // the pair needs two code units
}

}  // namespace
