// Export table: the three layouts with records of different lengths back to back, the serial
// words each layout uses, extra-word counts in 32-bit wrap-around, and tables that do not fit.
#include <gtest/gtest.h>

#include "package/export_table.h"
#include "package_fixtures.h"

namespace {

// Runs the export table reader over built packages and compares each entry with what the builder
// stored. A record is 13 fixed words followed by a variable number of extra words, and the file
// version decides which word gives that number and where the serial size stands. One wrong count
// therefore shifts every later record, which is why the tables hold several exports with different
// counts. The reader needs only the summary, so these tests skip the names and imports. Damaged
// tables must give -1 and leave no table behind.
struct LayoutCase {
    const char* why;
    uint16_t version;
    std::vector<std::pair<uint32_t, uint32_t>> countWords;   // (countWord, countWord12)
    std::vector<uint32_t> extraWords;
    // Index of the raw word that holds the serial size, 9 in version 805 and 8 in the other
    // versions listed.
    uint32_t serialSizeWord;
};

class ExportLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ExportLayout, ReadsRecordByRecord) {
    const LayoutCase& c = GetParam();
    PackageSpec spec = plainSpec(9, uint32_t(c.countWords.size()), c.version);
    for (size_t i = 0; i < c.countWords.size(); ++i) {
        spec.exports[i].countWord = c.countWords[i].first;
        spec.exports[i].countWord12 = c.countWords[i].second;
        // A different name index in each record shows that the reader found the start of each one.
        spec.exports[i].objectName = int32_t(i + 1);
        // Lengths 3, 5, 7 and so on make each serial size distinct and let the running offset
        // below catch a mixed-up entry.
        spec.exports[i].data.assign(3 + 2 * i, 0x33);
    }
    const BuiltPackage p = buildPackage(spec);
    TempFile f(p.bytes);
    UpkInfo info;
    readSummary(&info, f.get());
    ASSERT_EQ(readExportTable(f.get(), &info), int32_t(c.countWords.size())) << c.why;
    EXPECT_EQ(tellFile(f.get()), int64_t(p.headerEnd)) << "stands behind the last record";
    // The builder lays the data back to back from dataOffset, so each export begins where the
    // previous one ends.
    uint32_t offset = p.dataOffset;
    for (uint32_t i = 0; i < c.countWords.size(); ++i) {
        const ExportEntry& e = info.exportTable[i];
        EXPECT_EQ(e.rawWords[3], int32_t(i + 1)) << c.why << " " << i;
        // Stops the test on a mismatch, because the checks that follow index the first and last
        // extra word by this count.
        ASSERT_EQ(e.extraWordCount, c.extraWords[i]) << c.why << " " << i;
        // The builder's pattern for extra word k of export i is 0xE0000000 ^ (256 i + k).
        EXPECT_EQ(e.extraWords[0], 0xE0000000u ^ (256 * i)) << c.why;
        EXPECT_EQ(e.extraWords[e.extraWordCount - 1],
                  0xE0000000u ^ (256 * i + e.extraWordCount - 1)) << c.why;
        EXPECT_EQ(e.serialSize, 3 + 2 * i) << c.why;
        EXPECT_EQ(e.serialOffset, offset) << c.why;
        EXPECT_EQ(uint32_t(e.rawWords[c.serialSizeWord]), e.serialSize);
        offset += e.serialSize;
    }
    if (c.version == 805) {   // word 8 is not interpreted: it keeps the builder's pattern
        // The builder's pattern for raw word k of export i is 0x70000000 ^ (16 i + k), here with i
        // = 1 and k = 8.
        EXPECT_EQ(uint32_t(info.exportTable[1].rawWords[8]), 0x70000000u ^ (16 + 8));
    }
}

// In layout 806 a count word of 3 gives 4 + 3 = 7, and word 12 is ignored, so {0, 9} gives 4. In
// layout 536 a nonzero word 10 counts triple, so {2, 9} gives 5 + 3 x 2 = 11; when it is zero,
// word 12 is added once, so {0, 3} gives 5 + 3 = 8. Versions 536 and 537 stand on either side of
// the change of layout.
INSTANTIATE_TEST_SUITE_P(
    ExportTable, ExportLayout,
    ::testing::Values(
        LayoutCase{"805: always 5", 805, {{3, 0}, {0, 7}, {1, 1}}, {5, 5, 5}, 9},
        LayoutCase{"806: 4 + word 11", 806, {{3, 0}, {0, 9}, {1, 0}}, {7, 4, 5}, 8},
        LayoutCase{"537: 4 + word 11", 537, {{0, 0}, {3, 0}}, {4, 7}, 8},
        LayoutCase{"536: word 10, else word 12", 536, {{2, 9}, {0, 3}, {0, 0}}, {11, 8, 5}, 8},
        LayoutCase{"491 is layout C too", 491, {{1, 0}, {0, 1}}, {8, 6}, 8}));

TEST(ExportTable, ExtraWordCountsWrapAt32Bits) {
    // 4 + 0xFFFFFFFC is 0 extra words; 5 + 3 x 0x55555555 is 4.
    PackageSpec b = plainSpec(4, 2, 806);
    // The sum is exactly 2^32, so the record ends after its 52 fixed bytes and the next one must
    // be found right there.
    b.exports[0].countWord = 0xFFFFFFFCu;
    b.exports[1].countWord = 1;
    UpkInfo info;
    ASSERT_TRUE(loadSpec(b, &info));
    EXPECT_EQ(info.exportTable[0].extraWordCount, 0u);
    EXPECT_EQ(info.exportTable[0].extraWords, nullptr);
    EXPECT_EQ(info.exportTable[1].extraWordCount, 5u);
    EXPECT_EQ(info.exportTable[1].extraWords[0], 0xE0000100u);

    PackageSpec c = plainSpec(4, 2, 536);
    // Three times this value is 0xFFFFFFFF, and adding 5 gives 2^32 + 4, which leaves 4.
    c.exports[0].countWord = 0x55555555u;
    UpkInfo other;
    ASSERT_TRUE(loadSpec(c, &other));
    EXPECT_EQ(other.exportTable[0].extraWordCount, 4u);
    EXPECT_EQ(other.exportTable[1].extraWordCount, 5u);
}

TEST(ExportTable, TablesThatDoNotFitAreRefusedAndFreed) {
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // 13 fixed words and 4 extra words are 17 x 4 = 68 bytes.
    const BuiltPackage p = buildPackage(plainSpec(4, 3, 806));   // records of 68 bytes
    const size_t word11 = p.exportOffset + 68 + 44;             // export 1's word 11
    std::vector<uint8_t> huge = p.bytes;
    // The reader adds 4, giving 2^30 words. Their byte size is 2^32, which is 0 in 32 bits and
    // would pass a size check done in that width.
    putU32(huge, word11, (1u << 30) - 4);   // 2^30 extra words: 4 x count passes 32 bits
    cases.push_back({"2^30 extra words", huge});
    std::vector<uint8_t> beyond = p.bytes;
    putU32(beyond, word11, 1000);   // far more than the rest of the file
    cases.push_back({"extra words beyond the file", beyond});
    cases.push_back({"cut in the last extra word", {p.bytes.begin(), p.bytes.begin() + p.headerEnd - 1}});
    // One byte short of the 52 fixed bytes of a record.
    cases.push_back({"cut in the first record", {p.bytes.begin(), p.bytes.begin() + p.exportOffset + 51}});
    std::vector<uint8_t> many = p.bytes;
    // The export count follows the 16-byte head, the 5-byte folder name and three words. 82595525
    // x 52 is 2^32 + 4, so a 32-bit product would look like 4 bytes.
    putU32(many, 16 + 5 + 12, 0x04EC4EC5);   // exportCount x 52 passes 2^32
    cases.push_back({"count x 52 beyond the file", many});
    for (const Case& c : cases) {
        TempFile f(c.bytes);
        UpkInfo info;
        readSummary(&info, f.get());
        EXPECT_EQ(readExportTable(f.get(), &info), -1) << c.why;
        EXPECT_EQ(info.exportTable, nullptr) << c.why;
        releaseUpkInfo(&info);
    }
}

TEST(ExportTable, CountZeroLeavesTheStreamWhereItWas) {
    const BuiltPackage p = buildPackage(plainSpec(4, 0));
    TempFile f(p.bytes);
    UpkInfo info;
    readSummary(&info, f.get());
    // An arbitrary position away from the start, so a reader that seeks before it looks at the
    // count would be noticed.
    ASSERT_EQ(seekFile(f.get(), 7), 0);
    EXPECT_EQ(readExportTable(f.get(), &info), -1);
    EXPECT_EQ(tellFile(f.get()), 7);
}

TEST(ExportTable, ReadingAgainReplacesTheTable) {
    const BuiltPackage p = buildPackage(plainSpec(4, 3, 536));
    TempFile f(p.bytes);
    UpkInfo info;
    readSummary(&info, f.get());
    ASSERT_EQ(readExportTable(f.get(), &info), 3);
    // No seek is needed in between, although the stream now stands behind the table: the reader
    // goes to exportOffset itself.
    ASSERT_EQ(readExportTable(f.get(), &info), 3);   // the first table is freed (ASan)
    EXPECT_EQ(info.exportTable[2].extraWordCount, 5u);
}

}  // namespace
