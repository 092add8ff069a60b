// The detail logs end to end: their lines for the worked example, both export layouts with
// extra words, import names through outer references, a log that cannot be opened, and the
// switch.
#include "unpack_fixtures.h"

namespace {

using namespace unpack_test;

class DetailLogs : public TempDirTest {
protected:
    KString package = joinK(dir.path(), "Level1.upk");
    KString destination = joinK(dir.path(), "Level1");
    KString log = dir.join("run.log");

    std::string logFile(const char* name) { return logText(joinK(destination, name)); }
};

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// woodPackage with export 7's 0x120 bytes at 0x4A0 (exports 0 to 5 hold 9 bytes each, 6
// none) and the words the package does not interpret set to 0: the example line of the
// export log.
TEST_F(DetailLogs, LinesOfTheWorkedExample) {
    PackageSpec spec = woodPackage(806);
    spec.exports[7].data.assign(0x120, 0x5A);
    spec.gapBeforeData = 0x4A0 - 54 - buildPackage(spec).dataOffset;
    BuiltPackage built = buildPackage(spec);
    ASSERT_EQ(built.dataOffset + 54, 0x4A0u);
    const size_t record7 = built.exportOffset + 7 * 68;   // layout B: 17 words a record
    for (int w : {1, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16}) putWord(built.bytes, record7 + 4 * w, 0);
    ASSERT_TRUE(writeBytes(package, built.bytes));

    ASSERT_EQ(unpack(package, nullptr, log, true), 0);
    EXPECT_EQ(logFile("NameTable.Log"),
              "0:Env Type:00000010 Offset:00000000\n"
              "1:Materials Type:00000010 Offset:00000000\n"
              "2:Wood Type:00000010 Offset:00000000\n"
              "3:Texture2D Type:00000010 Offset:00000000\n");
    EXPECT_EQ(logFile("ImportTable.Log"), "0 Texture2D.(null).Texture2D 1 0 3 0 0 3\n");
    const std::vector<std::string> exports = linesOf(logFile("ExportTable.Log"));
    ASSERT_EQ(exports.size(), 8u);
    EXPECT_EQ(exports[7],
              "7 Env_2\\Materials\\Wood_1.Texture2D Size:00000120 Offset:000004a0 -01 000 005 002 "
              "0000000200000000 00000000 00000000 00000120 000004a0 00000000 00000000 00000000 "
              "00000000 00000000 00000000 00000000\n");
    // Text mode: the platform's line end.
    EXPECT_EQ(readText(joinK(destination, "NameTable.Log")),
              textModeBytes(logFile("NameTable.Log")));
}

// The words that the package does not interpret hold the builder's pattern, 0x70000000 ^
// (16 x index + word) for the 13 words and 0xE0000000 ^ (256 x index + k) for extra word k.
TEST_F(DetailLogs, LayoutAHasFiveExtraWords) {
    PackageSpec spec = namedPackage({"Wood"}, {exportOf(0, 0, 0, 0, "wood")});
    spec.fileVersion = 805;
    spec.gapBeforeData = 0x200 - buildPackage(spec).dataOffset;
    ASSERT_TRUE(writePackage(package, spec));
    ASSERT_EQ(unpack(package, nullptr, log, true), 0);
    EXPECT_EQ(logFile("ExportTable.Log"),
              "0 Wood.Class Size:00000004 Offset:00000200 000 1879048193 000 000 "
              "0000000070000005 70000006 70000007 70000008 00000004 00000200 7000000b 7000000c"
              " e0000000 e0000001 e0000002 e0000003 e0000004\n");
}

TEST_F(DetailLogs, ImportNamesThroughTheOuterReference) {
    PackageSpec spec = namedPackage({"Env", "Wood", "Texture2D"}, {exportOf(0, 0, 0, 0, "x")});
    BuiltImport outerImport;   // outer: import 0; class name outside the name table
    outerImport.words[2] = 99;
    outerImport.words[4] = -1;
    outerImport.words[5] = 1;
    BuiltImport exportOuter;   // outer: export 0, which is no import
    exportOuter.words[2] = 1;
    exportOuter.words[4] = 1;
    exportOuter.words[5] = 0;
    spec.imports[0].words[2] = 2;
    spec.imports[0].words[5] = 2;
    spec.imports.push_back(outerImport);
    spec.imports.push_back(exportOuter);
    ASSERT_TRUE(writePackage(package, spec));
    ASSERT_EQ(unpack(package, nullptr, log, true), 0);
    EXPECT_EQ(logFile("ImportTable.Log"),
              "0 Texture2D.(null).Texture2D 0 0 2 0 0 2\n"
              "1 (null).Texture2D.Wood 0 0 99 0 -1 1\n"
              "2 Wood.(null).Env 0 0 1 0 1 0\n");
}

// The import log cannot be opened (a directory of its name stops everyone, also an
// administrator; a read-only file stops an ordinary user): reported, and the unpack goes on.
TEST_F(DetailLogs, LogThatCannotBeOpenedIsReportedAndSkipped) {
    ASSERT_TRUE(writePackage(package, woodPackage()));
    ASSERT_TRUE(makeDirectories("Level1/ImportTable.Log"));
    ASSERT_EQ(unpack(package, nullptr, log, true), 0);
    const std::vector<std::string> lines = linesOf(logText(log));
    const auto at = std::find(lines.begin(), lines.end(), "Read ImportTable(1)\n");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), "Can't write detail-log [ImportTable.log]\n");
    EXPECT_EQ(linesOf(logFile("NameTable.Log")).size(), 4u);
    EXPECT_EQ(linesOf(logFile("ExportTable.Log")).size(), 8u);
    EXPECT_EQ(lines.back(), "Done..\n");
}

TEST_F(DetailLogs, ReadOnlyLogFile) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(writePackage(package, woodPackage()));
    ASSERT_TRUE(makeDirectories("Level1"));
    ASSERT_TRUE(writeText("Level1/ImportTable.Log", "old"));
    const fs::path file = fsPath(std::string("Level1/ImportTable.Log"));
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
    // Writable again at the end, so that the directory can be removed (Windows).
    struct Restore {
        fs::path file;
        ~Restore() {
            std::error_code ignored;
            fs::permissions(file, fs::perms::owner_all, ignored);
        }
    } restore{file};
    FILE* probe = std::fopen("Level1/ImportTable.Log", "a");
    if (probe) {
        std::fclose(probe);
        GTEST_SKIP() << "a read-only file does not stop this user";
    }
    ASSERT_EQ(unpack(package, nullptr, log, true), 0);
    EXPECT_TRUE(logHasLine(log, "Can't write detail-log [ImportTable.log]\n"));
    EXPECT_EQ(readText(std::string("Level1/ImportTable.Log")), "old");
}

TEST_F(DetailLogs, SwitchOffLeavesExistingLogsAlone) {
    ASSERT_TRUE(writePackage(package, woodPackage()));
    ASSERT_TRUE(makeDirectories("Level1"));
    ASSERT_TRUE(writeText("Level1/NameTable.Log", "an earlier log"));
    ASSERT_EQ(unpack(package, nullptr, log, false), 0);
    EXPECT_EQ(readText(std::string("Level1/NameTable.Log")), "an earlier log");
    EXPECT_FALSE(fileExists(std::string("Level1/ImportTable.Log")));
    EXPECT_FALSE(fileExists(std::string("Level1/ExportTable.Log")));
}

TEST_F(DetailLogs, EarlierLogsAreCompleteWhenALaterTableFails) {
    PackageSpec spec = woodPackage();
    spec.imports.clear();
    ASSERT_TRUE(writePackage(package, spec));
    EXPECT_EQ(unpack(package, nullptr, log, true), -1);
    EXPECT_EQ(lastLine(log), "!!!!! ERROR !!!!!:Faild to Read ImportTable\n");
    EXPECT_EQ(linesOf(logFile("NameTable.Log")).size(), 4u);
    EXPECT_FALSE(fileExists(joinK(destination, "ImportTable.Log")));
}

}  // namespace
