// verify's comparison: the first differing offset of two files, and what lies at an offset
// of the original package.
#include "compare/package_compare.h"

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

TEST_F(TempDirTest, CompareFilesFindsTheFirstDifference) {
    struct Case {
        std::vector<uint8_t> a, b;
        bool equal;
        uint64_t offset;
    };
    std::vector<uint8_t> big(5u << 19, 7);   // 2.5 MiB: the comparison reads in 1 MiB pieces
    std::vector<uint8_t> bigChanged = big;
    bigChanged[(2u << 20) + 5] = 8;
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, true, 4},
        {{1, 2, 3, 4}, {1, 2, 9, 4}, false, 2},
        {{1, 2, 3}, {1, 2, 3, 4, 5}, false, 3},   // the original is shorter
        {{1, 2, 3, 4, 5}, {1, 2}, false, 2},      // the other is shorter
        {{}, {}, true, 0},
        {big, bigChanged, false, (2u << 20) + 5},
        {big, big, true, big.size()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeBytes("a", c.a));
        ASSERT_TRUE(writeBytes("b", c.b));
        FileDifference d;
        ASSERT_EQ(compareFiles(dir.join("a"), dir.join("b"), &d), 0);
        EXPECT_EQ(d.equal, c.equal) << c.a.size() << " " << c.b.size();
        EXPECT_EQ(d.offset, c.offset) << c.a.size() << " " << c.b.size();
        EXPECT_EQ(d.originalSize, c.a.size());
        EXPECT_EQ(d.otherSize, c.b.size());
    }
    FileDifference d;
    EXPECT_EQ(compareFiles(dir.join("a"), dir.join("missing"), &d), -1);
}

// Layout A (805), folder "None": summary 0-104; names Core, Class, Wood at 105 (17, 18 and
// 17 bytes: 105, 122, 140); one import at 157; two export records of 72 bytes at 185 and
// 257; a gap of 4 bytes at 329; export data at 333 (10 bytes) and 343 (3 bytes).
TEST(DescribeOffset, NamesThePieceAtTheOffset) {
    PackageSpec spec;
    spec.fileVersion = 805;
    spec.names = {BuiltName{"Core"}, BuiltName{"Class"}, BuiltName{"Wood"}};
    BuiltImport im;
    im.words[5] = 1;
    spec.imports = {im};
    BuiltExport wood, core;
    wood.objectName = 2;
    wood.data.assign(10, 1);
    core.objectName = 0;
    core.classRef = -1;
    core.data.assign(3, 2);
    spec.exports = {wood, core};
    spec.gapBeforeData = 4;
    TempFile f(buildPackage(spec).bytes);
    UpkInfo info;
    ASSERT_GE(readSummary(&info, f.get()), 0);
    ASSERT_GT(readNameTable(f.get(), &info), 0);
    ASSERT_GT(readImportTable(f.get(), &info), 0);
    ASSERT_GT(readExportTable(f.get(), &info), 0);

    const std::pair<uint64_t, const char*> cases[] = {
        {0, "in the summary"},
        {104, "in the summary"},
        {105, "in the name table, entry 0 (Core)"},
        {122, "in the name table, entry 1 (Class)"},
        {156, "in the name table, entry 2 (Wood)"},
        {157, "in the import table, entry 0"},
        {184, "in the import table, entry 0"},
        {185, "in the export table, the record of export 1 (Wood.Class)"},
        {257, "in the export table, the record of export 2 (Core.Class)"},
        {329, "in bytes that neither the tables nor any export's data cover"},
        {333, "in the data of export 1 (Wood.Class), byte 0 of 10"},
        {342, "in the data of export 1 (Wood.Class), byte 9 of 10"},
        {345, "in the data of export 2 (Core.Class), byte 2 of 3"},
        {346, "in bytes that neither the tables nor any export's data cover"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeOffset(&info, c.first), c.second) << c.first;
}

}  // namespace
