// Title layouts: every row of the table has a fixture; each fixture is read in its row
// unless the reader turns the layouts off, its header comes back byte for byte, and a
// package whose content does not fit its row is read in the standard layout.
#include <gtest/gtest.h>

#include <set>

#include "decompress/package_decompress.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/layout_confirm.h"
#include "package/name_table.h"
#include "package/package_header.h"
#include "package/summary.h"
#include "package/title_layout.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

std::string rowName(const UpkInfo& info) {
    return info.layout ? info.layout->name : "standard";
}

TEST(TitleLayouts, EveryRowHasAFixture) {
    std::set<std::string> fixtures;
    for (const TitleFixture& f : titleFixtures()) fixtures.insert(f.row);
    size_t count = 0;
    const TitleLayout* rows = titleLayouts(&count);
    ASSERT_GT(count, 1u);
    EXPECT_STREQ(rows[0].name, "standard");
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(fixtures.count(rows[i].name)) << "no fixture for the layout " << rows[i].name;
}

class TitleFixtureRead : public ::testing::TestWithParam<TitleFixture> {};

TEST_P(TitleFixtureRead, IsReadInItsRowAndWrittenBackByteForByte) {
    const TitleFixture& c = GetParam();
    const BuiltPackage plain = buildTitlePackage(c.spec, c.title);
    const std::vector<uint8_t> bytes = titleFixtureBytes(c);
    TempFile f(bytes);
    UpkInfo info;
    ASSERT_GT(readSummary(&info, f.get()), 0) << c.why;
    EXPECT_EQ(rowName(info), c.row) << c.why;
    if (c.refused) return;
    if (c.method != 0) {
        // The compressed form expands to the plain package; the rest is read from there.
        ASSERT_TRUE(isCompressedPackage(&info)) << c.why;
        EXPECT_EQ(info.compressionFlags, c.method);
        TempFile copy(plain.bytes);
        UpkInfo expanded;
        ASSERT_GT(readSummary(&expanded, copy.get()), 0);
        EXPECT_EQ(rowName(expanded), c.row);
        return;
    }
    ASSERT_EQ(readNameTable(f.get(), &info), int32_t(c.spec.names.size())) << c.why;
    ASSERT_EQ(readImportTable(f.get(), &info), int32_t(c.spec.imports.size())) << c.why;
    ASSERT_EQ(readExportTable(f.get(), &info), int32_t(c.spec.exports.size())) << c.why;
    for (size_t i = 0; i < c.spec.exports.size(); ++i) {
        EXPECT_EQ(info.exportTable[i].serialSize, c.spec.exports[i].data.size()) << c.why;
        EXPECT_EQ(uint64_t(info.exportTable[i].serialOffset) + info.exportTable[i].serialSize,
                  i + 1 < c.spec.exports.size() ? info.exportTable[i + 1].serialOffset
                                                : bytes.size());
    }
    EXPECT_STREQ(nameText(&info, 4), "ObjectA");
    std::vector<uint8_t> header(plain.dataOffset, 0);
    ASSERT_EQ(encodePackageHeader(&info, header.data(), header.size()), 0) << c.why;
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin())) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Package, TitleFixtureRead, ::testing::ValuesIn(titleFixtures()));

// The exported functions' reading: no row, whatever the versions say, also when the record
// is released and read again (as the unpack does with a decompressed copy).
TEST(TitleLayouts, AreNotReadWhenTheReaderTurnsThemOff) {
    for (const TitleFixture& c : titleFixtures()) {
        TempFile f(titleFixtureBytes(c));
        UpkInfo info;
        info.titleLayouts = false;
        readSummary(&info, f.get());
        EXPECT_EQ(info.layout, nullptr) << c.row << ": " << c.why;
        releaseUpkInfo(&info);
        ASSERT_EQ(seekFile(f.get(), 0), 0);
        readSummary(&info, f.get());
        EXPECT_EQ(info.layout, nullptr) << c.row << " read again: " << c.why;
    }
}

// What the row would read but the content denies: the standard reading instead.
TEST(TitleLayouts, ContentThatDoesNotFitKeepsTheStandardReading) {
    TitleFixture wide;
    for (const TitleFixture& c : titleFixtures())
        if (c.row == "684/194" && c.method == 0) wide = c;
    struct Damage {
        const char* why;
        void (*apply)(std::vector<uint8_t>&, const BuiltPackage&);
    };
    const Damage damages[] = {
        {"a name that is no text",
         [](std::vector<uint8_t>& b, const BuiltPackage& p) { b[p.nameOffset + 4] = 0x01; }},
        {"an export record that runs into the data",
         [](std::vector<uint8_t>& b, const BuiltPackage& p) { b[p.exportOffset + 44] = 9; }},
        {"a tail one word longer than the row's",
         [](std::vector<uint8_t>& b, const BuiltPackage& p) { b[p.summarySize + 4] ^= 1; }},
        {"the generation record not where the row puts it",
         [](std::vector<uint8_t>& b, const BuiltPackage& p) { b[p.summarySize - 36] ^= 1; }},
    };
    const BuiltPackage plain = buildTitlePackage(wide.spec, wide.title);
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = plain.bytes;
        d.apply(bytes, plain);
        TempFile f(bytes);
        UpkInfo info;
        readSummary(&info, f.get());
        EXPECT_EQ(info.layout, nullptr) << d.why;
        EXPECT_TRUE(layoutConfirmed(f.get(), &info)) << d.why;
    }
}

TEST(TitleLayouts, RowsAreChosenByVersionsAndFlags) {
    EXPECT_STREQ(titleLayoutFor(684, 194, 0)->name, "684/194");
    EXPECT_STREQ(titleLayoutFor(684, 195, 0)->name, "standard");
    EXPECT_STREQ(titleLayoutFor(868, 29, 0x8)->name, "868/18+");
    EXPECT_STREQ(titleLayoutFor(868, 29, 0)->name, "standard");
    EXPECT_STREQ(titleLayoutFor(868, 17, 0x8)->name, "standard");
    EXPECT_STREQ(titleLayoutFor(805, 2, 0)->name, "805");
}

}  // namespace
