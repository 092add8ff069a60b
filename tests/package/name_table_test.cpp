// Name table: stored lengths with and without a zero byte, the 1000-byte bound, tables that
// end early or claim more than the file holds, and lookups by index.
#include <gtest/gtest.h>

#include <cstring>

#include "package/name_table.h"
#include "package_fixtures.h"

namespace {

// Stores a name under test between two ordinary ones, reads the table back and compares text,
// stored length and stream position. A record is a length word, that many text bytes with or
// without a zero, and 8 more bytes, so a misread length also spoils the name behind it. The reader
// supplies the terminator when the file has none. A refused table leaves both the entries and the
// texts null, and lookups by index then give null as well.
struct NameCase {
    const char* why;
    BuiltName name;
    int32_t result;
    std::string text;
};

class ReadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReadName, GivesATerminatedTextOrRefusesTheTable) {
    const NameCase& c = GetParam();
    PackageSpec spec = plainSpec(0, 1);
    spec.names = {{"Texture2D"}, c.name, {"Last"}};
    const BuiltPackage p = buildPackage(spec);
    TempFile f(p.bytes);
    UpkInfo info;
    ASSERT_EQ(readSummary(&info, f.get()), int64_t(p.nameOffset));
    ASSERT_EQ(readNameTable(f.get(), &info), c.result) << c.why;
    if (c.result < 0) {
        EXPECT_EQ(info.nameTable, nullptr);
        EXPECT_EQ(info.nameTexts, nullptr);
        return;
    }
    EXPECT_EQ(std::string(nameText(&info, 1)), c.text) << c.why;
    // The length stays as stored: Wall counts 5 with its zero and 4 without.
    EXPECT_EQ(info.nameTable[1].textLength, c.name.text.size() + (c.name.storeZero ? 1 : 0));
    EXPECT_STREQ(nameText(&info, 2), "Last") << "the next record begins right behind";
    EXPECT_EQ(tellFile(f.get()), int64_t(p.importOffset)) << "stands behind the last record";
}

// The bound of 1000 applies to the stored bytes, zero included. 999 characters and a zero just
// fit, while 1000 characters and a zero make 1001 and are refused.
INSTANTIATE_TEST_SUITE_P(
    NameTable, ReadName,
    ::testing::Values(NameCase{"Wall with its zero", {"Wall", true}, 3, "Wall"},
                      NameCase{"Wall without zero", {"Wall", false}, 3, "Wall"},
                      NameCase{"length 0", {"", false}, 3, ""},
                      NameCase{"1000 bytes without zero", {std::string(1000, 'x'), false}, 3,
                               std::string(1000, 'x')},
                      NameCase{"999 bytes and zero", {std::string(999, 'y'), true}, 3,
                               std::string(999, 'y')},
                      NameCase{"1001 bytes", {std::string(1001, 'x'), false}, -1, ""},
                      NameCase{"1000 bytes and zero", {std::string(1000, 'x'), true}, -1, ""}));

TEST(NameTable, TablesThatDoNotFitAreRefused) {
    const BuiltPackage p = buildPackage(plainSpec(4, 1));
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    // Each record here takes 15 bytes: 12 fixed ones and 3 for a text such as N0 with its zero.
    std::vector<Case> cases;
    // Cut inside the last name record, and inside the first.
    cases.push_back({"cut in the last record", {p.bytes.begin(), p.bytes.begin() + p.nameOffset + 4 * 15 - 3}});
    // Keeps the 4-byte length and a single byte of text.
    cases.push_back({"cut in the first text", {p.bytes.begin(), p.bytes.begin() + p.nameOffset + 5}});
    std::vector<uint8_t> many = p.bytes;
    // 357913942 x 12 is 2^32 + 8, so a 32-bit product would ask for only 8 bytes.
    putU32(many, 16 + 5 + 4, 0x15555556);   // nameCount x 12 passes 2^32
    cases.push_back({"count x 12 beyond the file", many});
    std::vector<uint8_t> zero = p.bytes;
    putU32(zero, 16 + 5 + 4, 0);
    cases.push_back({"count 0", zero});
    std::vector<uint8_t> long_ = p.bytes;
    putU32(long_, p.nameOffset, 0xFFFFFFFFu);   // a negative length read unsigned
    cases.push_back({"length -1", long_});
    for (const Case& c : cases) {
        TempFile f(c.bytes);
        UpkInfo info;
        readSummary(&info, f.get());
        EXPECT_EQ(readNameTable(f.get(), &info), -1) << c.why;
        EXPECT_EQ(info.nameTable, nullptr) << c.why;
        EXPECT_EQ(nameText(&info, 0), nullptr) << c.why;
    }
}

TEST(NameTable, NameTextOnlyInsideTheTable) {
    UpkInfo info;
    EXPECT_EQ(nameText(&info, 0), nullptr) << "no table loaded";
    ASSERT_TRUE(loadSpec(plainSpec(3, 1), &info));
    EXPECT_STREQ(nameText(&info, 0), "N0");
    EXPECT_STREQ(nameText(&info, 2), "N2");
    // 3 equals the name count and is the first index outside; the extremes catch a bounds check
    // that mixes signed and unsigned values.
    for (int32_t bad : {3, 4, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(nameText(&info, bad), nullptr) << bad;
}

}  // namespace
