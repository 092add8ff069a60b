// Our own wide formatting: conversions, widths, null texts, cutting at size - 1, and the
// byte-for-byte conversions between wide and 8-bit texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_format.h"
#include "support/test_support.h"

namespace {

struct FormatCase {
    const char* why;
    const kchar* format;
    std::vector<FormatArg> args;
    KString expect;
};

// formatTextList takes an initializer_list; the cases hold vectors, so up to three values
// are passed on by hand.
size_t formatCase(kchar* out, size_t size, const FormatCase& c) {
    const std::vector<FormatArg>& a = c.args;
    switch (a.size()) {
    case 0: return formatTextList(out, size, c.format, {});
    case 1: return formatTextList(out, size, c.format, {a[0]});
    case 2: return formatTextList(out, size, c.format, {a[0], a[1]});
    default: return formatTextList(out, size, c.format, {a[0], a[1], a[2]});
    }
}

class FormatText : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatText, FormatsAsPrintfWould) {
    const FormatCase& c = GetParam();
    kchar out[256];
    const size_t length = formatCase(out, 256, c);
    EXPECT_EQ(KString(out), c.expect) << c.why;
    EXPECT_EQ(length, c.expect.size()) << c.why;
}

const kchar* const kNullWide = nullptr;
const char* const kNullNarrow = nullptr;
const char kLatin1[] = {'W', char(0xE9), char(0xFF), 0};

INSTANTIATE_TEST_SUITE_P(Interface, FormatText, ::testing::Values(
    FormatCase{"no conversions", KT("Done..\n"), {}, k("Done..\n")},
    FormatCase{"wide text", KT("DestDir:\t%s\n"), {KT("C:\\pkg\\Level1")}, k("DestDir:\tC:\\pkg\\Level1\n")},
    FormatCase{"8-bit text byte for byte", KT("[%s]"), {kLatin1},
               KString{'[', 'W', kchar(0xE9), kchar(0xFF), ']'}},
    FormatCase{"null wide text", KT("%s|"), {kNullWide}, k("(null)|")},
    FormatCase{"null 8-bit text", KT("%s|"), {kNullNarrow}, k("(null)|")},
    FormatCase{"signed", KT("%d %d %d"), {int32_t(0), int32_t(-42), int32_t(INT32_MIN)},
               k("0 -42 -2147483648")},
    FormatCase{"%d of an unsigned value is its signed 32 bits", KT("Size:%d"),
               {uint32_t(0xFFFFFFFFu)}, k("Size:-1")},
    FormatCase{"unsigned", KT("%u"), {uint32_t(4294967295u)}, k("4294967295")},
    FormatCase{"hexadecimal without leading zeros", KT("UPK Version:0x%x\n"), {uint16_t(0x364)},
               k("UPK Version:0x364\n")},
    FormatCase{"hexadecimal of a negative value", KT("%x %X"), {int32_t(-1), int32_t(-2)},
               k("ffffffff FFFFFFFE")},
    FormatCase{"zero flag and width", KT("%08x|%08X|%03d"), {uint32_t(0xbeef), uint32_t(0xbeef), int32_t(7)},
               k("0000beef|0000BEEF|007")},
    FormatCase{"negative with zero flag", KT("%05d"), {int32_t(-42)}, k("-0042")},
    FormatCase{"width with spaces", KT("[%5d][%3s]"), {int32_t(42), KT("a")}, k("[   42][  a]")},
    FormatCase{"width smaller than the value", KT("%02d"), {int32_t(12345)}, k("12345")},
    FormatCase{"fallback name", KT(".%d\\%d%s"), {int32_t(8), int32_t(8), KT(".Texture2D")},
               k(".8\\8.Texture2D")},
    FormatCase{"percent", KT("100%%"), {}, k("100%")},
    FormatCase{"unknown conversions are copied", KT("%q %ld %-3d"), {int32_t(1)}, k("%q %ld %-3d")},
    FormatCase{"a conversion without a value is copied", KT("%d and %s"), {int32_t(1)}, k("1 and %s")},
    FormatCase{"a lone percent at the end", KT("50%"), {}, k("50%")}));

TEST(FormatText, CutsAtSizeLessOneAndCountsTheWhole) {
    struct Cut { size_t size; const char* expect; };
    for (const Cut& c : {Cut{12, "DestDir:\tab"}, Cut{11, "DestDir:\ta"}, Cut{6, "DestD"},
                         Cut{2, "D"}, Cut{1, ""}}) {
        std::vector<kchar> out(20, kchar('#'));
        EXPECT_EQ(formatText(out.data(), c.size, KT("DestDir:\t%s"), KT("ab")), 11u) << c.size;
        EXPECT_EQ(KString(out.data()), k(c.expect)) << c.size;
        for (size_t i = c.size; i < out.size(); ++i)
            ASSERT_EQ(out[i], kchar('#')) << "written beyond size " << c.size << " at " << i;
    }
    kchar untouched[2] = {'#', '#'};
    EXPECT_EQ(formatText(untouched, 0, KT("%d"), int32_t(12345)), 5u);
    EXPECT_EQ(untouched[0], kchar('#'));
    // A cut inside a number and inside a padded field.
    kchar out[4];
    EXPECT_EQ(formatText(out, 4, KT("%08x"), uint32_t(0x1234)), 8u);
    EXPECT_EQ(KString(out), k("000"));
    EXPECT_EQ(formatText(out, 4, KT("x%d"), int32_t(-98765)), 7u);
    EXPECT_EQ(KString(out), k("x-9"));
}

TEST(AppendText, AppendsShortAndLongTexts) {
    KString text = k("A:");
    appendText(text, KT("%d/%d\n"), int32_t(3), int32_t(10));
    EXPECT_EQ(text, k("A:3/10\n"));
    const KString longName(1000, kchar('n'));
    appendText(text, KT("<%s>"), longName.c_str());
    EXPECT_EQ(text, k("A:3/10\n<") + longName + k(">"));
}

TEST(NarrowForOutput, KeepsCodeUnitsBelow256AndMarksTheRest) {
    const kchar wide[] = {'A', kchar(0xE9), kchar(0xFF), kchar(0x100), kchar(0x20AC), kchar(0xD83D), '\n'};
    char out[7];
    EXPECT_EQ(narrowForOutput(wide, 7, out), 7u);
    EXPECT_EQ(std::string(out, 7), std::string("A\xE9\xFF???\n"));
}

TEST(WidenBytes, WidensEachByteWithoutSignAndCuts) {
    const char bytes[] = {'a', char(0x80), char(0xFF), 0};
    kchar out[8];
    EXPECT_EQ(widenBytes(bytes, out, 8), 3u);
    EXPECT_EQ(KString(out), (KString{'a', kchar(0x80), kchar(0xFF)}));
    EXPECT_EQ(widenBytes("abcdef", out, 4), 6u);
    EXPECT_EQ(KString(out), k("abc"));
    EXPECT_EQ(widenBytes(nullptr, out, 8), 0u);
    EXPECT_EQ(KString(out), KString());
}

}  // namespace
