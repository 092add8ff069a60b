// Export files end to end: natural and fallback names (too long, directories that clash with
// files, crafted names that would leave the destination, names used twice), fallback files
// of an earlier unpack, and data that the package does not hold.
#include <cstring>

#include "platform/platform.h"
#include "unpack_fixtures.h"

namespace {

using namespace unpack_test;
namespace fs = std::filesystem;

class ExportFiles : public TempDirTest {
protected:
    void TearDown() override { setFaultPlan(0); }
    KString package = joinK(dir.path(), "Level1.upk");
    KString destination = joinK(dir.path(), "Level1");
    KString log = dir.join("run.log");
};

// destination + '\\' + "Env_2\Materials\Wood_1.Texture2D" (32 characters): 259 is the longest
// natural name; from 260 on the export takes .8\8.Texture2D.
TEST_F(ExportFiles, NaturalNameUpToTwoHundredFiftyNineCharacters) {
    ASSERT_TRUE(writePackage(package, woodPackage()));
    for (size_t total : {size_t(259), size_t(260)}) {
        const KString parent = joinK(dir.path(), "p" + std::to_string(total));
        // destination = parent + "\" + padding + "\Level1"
        const size_t padding = total - 33 - parent.size() - 1 - 7;
        const KString given = joinK(parent, std::string(padding, 'd'));
        ASSERT_TRUE(makeDirectories(u8(given)));
        const KString dest = joinK(given, "Level1");
        ASSERT_EQ(dest.size() + 1 + 32, total);

        ASSERT_EQ(unpack(package, &given, log), 0) << total;
        const KString natural = joinK(dest, "Env_2\\Materials\\Wood_1.Texture2D");
        const KString fallback = joinK(dest, ".8\\8.Texture2D");
        if (total == 259) {
            EXPECT_EQ(textOf(natural), "data of 8");
            EXPECT_FALSE(fileExists(fallback));
            EXPECT_FALSE(logHasLine(log, "Waring:Export File to .8\\8.Texture2D\n"));
        } else {
            EXPECT_EQ(textOf(fallback), "data of 8");
            EXPECT_FALSE(fileExists(natural));
            EXPECT_TRUE(logHasLine(log, "Waring:Export File to .8\\8.Texture2D\n"));
            // The shorter paths still fit.
            EXPECT_EQ(textOf(joinK(dest, "Env_2\\Materials.Class")), "data of 5");
        }
    }
}

TEST_F(ExportFiles, FallbackKeepsTheClassAsExtension) {
    // Wood.Class (export 3) and everything longer reach 260 with a destination of 249.
    ASSERT_TRUE(writePackage(package, woodPackage()));
    const KString given = joinK(dir.path(), std::string(249 - dir.path().size() - 1 - 7, 'd'));
    ASSERT_TRUE(makeDirectories(u8(given)));
    const KString dest = joinK(given, "Level1");
    ASSERT_EQ(dest.size(), 249u);
    ASSERT_EQ(unpack(package, &given, log), 0);
    EXPECT_TRUE(logHasLine(log, "Waring:Export File to .3\\3.Class\n"));
    EXPECT_EQ(textOf(joinK(dest, ".3\\3.Class")), "data of 3");
    EXPECT_EQ(textOf(joinK(dest, ".7\\7.Texture2D")), "");
    EXPECT_TRUE(fileExists(joinK(dest, ".7\\7.Texture2D")));
}

TEST_F(ExportFiles, DirectoryThatClashesWithAFileTakesTheFallback) {
    ASSERT_TRUE(writePackage(package, woodPackage()));
    ASSERT_TRUE(makeDirectories("Level1"));
    ASSERT_TRUE(writeText("Level1/Env_2", "a plain file"));
    ASSERT_EQ(unpack(package, nullptr, log), 0);
    const std::vector<std::string> lines = linesOf(logText(log));
    // Env_2\Materials.Class: "Env_2" exists (as a file), the open fails.
    const auto at5 = std::find(lines.begin(), lines.end(), "Unpacking(5/8):Env_2\\Materials.Class\n");
    ASSERT_NE(at5, lines.end());
    EXPECT_EQ(*(at5 + 1), "!!Warning:Export File to .5\\5.Class\n");
    // Env_2\Materials\Wood_1.Texture2D: the level Env_2\Materials cannot be made.
    EXPECT_EQ(lines[lines.size() - 2], "Waring:Export File to .8\\8.Texture2D\n");
    EXPECT_EQ(textOf(joinK(destination, ".5\\5.Class")), "data of 5");
    EXPECT_EQ(textOf(joinK(destination, ".8\\8.Texture2D")), "data of 8");
    EXPECT_EQ(readText(std::string("Level1/Env_2")), "a plain file");
}

struct CraftedCase {
    const char* why;
    std::vector<std::string> names;
    std::vector<BuiltExport> exports;
    std::vector<std::string> fallbacks;   // the "Waring:" names, in order
    int32_t importName = 0;               // the name of the one import (a class)
};
void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.why; }

class CraftedNames : public TempDirTest, public ::testing::WithParamInterface<CraftedCase> {};

// No file is written outside the destination: every unsafe name takes its fallback.
TEST_P(CraftedNames, StayInsideTheDestination) {
    const CraftedCase& c = GetParam();
    const KString package = joinK(dir.path(), "Level1.upk");
    const KString log = joinK(dir.path(), "run.log");
    ASSERT_TRUE(writePackage(package, namedPackage(c.names, c.exports, c.importName)));
    ASSERT_TRUE(writeText("run.log", ""));
    const fs::path outer = fs::path(u8(dir.path())).parent_path();
    const std::set<std::string> before = treeOf(fsPath(dir.path()));
    std::error_code ec;
    const bool rootHadAbs = fs::exists("/abs.Class", ec);

    ASSERT_EQ(unpack(package, nullptr, log), 0) << c.why;
    std::set<std::string> outside;
    for (const std::string& e : treeOf(fsPath(dir.path())))
        if (e.rfind("Level1/", 0) != 0) outside.insert(e);
    EXPECT_EQ(outside, before) << c.why;
    EXPECT_FALSE(fs::exists(outer / "x.Class", ec)) << c.why;
    EXPECT_EQ(fs::exists("/abs.Class", ec), rootHadAbs) << c.why;

    for (const std::string& f : c.fallbacks) {
        EXPECT_TRUE(logHasLine(log, "Waring:Export File to " + f + "\n")) << c.why << ": " << f;
        EXPECT_EQ(textOf(joinK(joinK(dir.path(), "Level1"), f)), "crafted") << c.why;
    }
}

BuiltExport crafted(int32_t name, int32_t classRef = 0, int32_t outer = 0) {
    return exportOf(name, classRef, outer, 0, "crafted");
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, CraftedNames,
    ::testing::Values(
        CraftedCase{"parent levels", {"..\\..\\x"}, {crafted(0)}, {".1\\1.Class"}},
        CraftedCase{"absolute", {"\\abs"}, {crafted(0)}, {".1\\1.Class"}},
        CraftedCase{"slash absolute", {"/abs"}, {crafted(0)}, {".1\\1.Class"}},
        CraftedCase{"drive", {"C:x"}, {crafted(0)}, {".1\\1.Class"}},
        CraftedCase{"dot level", {"a\\.\\b"}, {crafted(0)}, {".1\\1.Class"}},
        CraftedCase{"device name", {"CON", "Texture2D"}, {crafted(0, -1)}, {".1\\1.Texture2D"}, 1},
        CraftedCase{"line break", {"line\nbreak"}, {crafted(0)}, {".1\\1.Class"}},
        CraftedCase{"outer named ..", {"..", "x"}, {crafted(0), crafted(1, 0, 1)},
                    {".2\\2.Class"}}));

TEST_F(ExportFiles, NamesUsedTwiceKeepBothExports) {
    ASSERT_TRUE(writePackage(package, namedPackage({"Wood", "WOOD"},
                                                   {exportOf(0, 0, 0, 0, "first"),
                                                    exportOf(0, 0, 0, 0, "second"),
                                                    exportOf(1, 0, 0, 0, "third")})));
    ASSERT_EQ(unpack(package, nullptr, log), 0);
    expectLog(log, "UPKUnpacking...\nSourceFile:\t" + u8(package) + " Size:" +
                       std::to_string(readBytes(package).size()) + "\nDestDir:\t" +
                       u8(destination) +
                       "\nRead UPK-Info\nUPK Version:0x326\nRead NameTable(2)\n"
                       "Read ImportTable(1)\nRead ExportTable(3)\n"
                       "Unpacking(1/3):Wood.Class\n"
                       "Unpacking(2/3):Wood.Class\n"
                       "Waring:Export File to .2\\2.Class\n"
                       "Unpacking(3/3):WOOD.Class\n"
                       "Waring:Export File to .3\\3.Class\n"
                       "Done..\n");
    EXPECT_EQ(textOf(joinK(destination, "Wood.Class")), "first");
    EXPECT_EQ(textOf(joinK(destination, ".2\\2.Class")), "second");
    EXPECT_EQ(textOf(joinK(destination, ".3\\3.Class")), "third");
}

// A reader takes a fallback file first: once an export is written under its natural name,
// the fallback file an earlier unpack left for it must go.
TEST_F(ExportFiles, FallbackOfAnEarlierUnpackIsRemoved) {
    ASSERT_TRUE(writePackage(package, namedPackage({"Wood", "WOOD"},
                                                   {exportOf(0, 0, 0, 0, "first"),
                                                    exportOf(0, 0, 0, 0, "second"),
                                                    exportOf(1, 0, 0, 0, "third")})));
    ASSERT_EQ(unpack(package, nullptr, log), 0);
    ASSERT_TRUE(fileExists(joinK(destination, ".2\\2.Class")));

    ASSERT_TRUE(writePackage(package, namedPackage({"Wood", "Stone", "Rock"},
                                                   {exportOf(0, 0, 0, 0, "new first"),
                                                    exportOf(1, 0, 0, 0, "new second"),
                                                    exportOf(2, -1, 0, 0, "new third")})));
    ASSERT_EQ(unpack(package, nullptr, log), 0);
    EXPECT_EQ(textOf(joinK(destination, "Stone.Class")), "new second");
    EXPECT_FALSE(fileExists(joinK(destination, ".2\\2.Class")));
    // Export 3's class changed: its old fallback file has another name and stays.
    EXPECT_EQ(textOf(joinK(destination, "Rock.Wood")), "new third");
    EXPECT_TRUE(fileExists(joinK(destination, ".3\\3.Class")));
}

// Byte offset of export `index`'s word `word` in a layout B package whose exports have no
// extra words beyond the fixed four (17 words a record).
size_t exportWordAt(const BuiltPackage& p, size_t index, size_t word) {
    return p.exportOffset + index * 68 + word * 4;
}

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

struct ShortDataCase {
    const char* why;
    int cut;              // bytes cut from the end of the package
    uint32_t size;        // export 2's serial size, when not 0
    uint32_t offset;      // export 2's serial offset, when not 0
};
void PrintTo(const ShortDataCase& c, std::ostream* os) { *os << c.why; }

class ShortData : public ExportFiles, public ::testing::WithParamInterface<ShortDataCase> {};

TEST_P(ShortData, EndsTheUnpackWithoutWritingTheExport) {
    const ShortDataCase& c = GetParam();
    BuiltPackage built = buildPackage(namedPackage(
        {"Wood", "Stone"}, {exportOf(0, 0, 0, 0, "wood"), exportOf(1, 0, 0, 0, "stone data")}));
    if (c.size) putWord(built.bytes, exportWordAt(built, 1, 8), c.size);
    if (c.offset) putWord(built.bytes, exportWordAt(built, 1, 9), c.offset);
    built.bytes.resize(built.bytes.size() - size_t(c.cut));
    ASSERT_TRUE(writeBytes(package, built.bytes));

    EXPECT_EQ(unpack(package, nullptr, log), -1) << c.why;
    EXPECT_EQ(lastLine(log), "!!!!! ERROR !!!!!:Faild to Read Export(2):Stone.Class\n") << c.why;
    EXPECT_EQ(textOf(joinK(destination, "Wood.Class")), "wood");
    EXPECT_FALSE(fileExists(joinK(destination, "Stone.Class"))) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, ShortData,
    ::testing::Values(ShortDataCase{"package cut inside the data", 1, 0, 0},
                      ShortDataCase{"size far beyond the package", 0, 0xFFFFFFF0u, 0},
                      ShortDataCase{"offset beyond the package", 0, 0, 0x7FFFFF00u}));

// Data laid out in reverse table order: every export is read at its own offset.
TEST_F(ExportFiles, DataInAnyOrder) {
    PackageSpec spec = woodPackage();
    spec.exportDataBackToBack = false;
    ASSERT_TRUE(writePackage(package, spec));
    ASSERT_EQ(unpack(package, nullptr, log), 0);
    const std::vector<std::string> paths = woodPaths();
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(textOf(joinK(destination, paths[i])), i == 6 ? "" : "data of " + std::to_string(i + 1))
            << paths[i];
}

TEST_F(ExportFiles, EmptyExportGivesAnEmptyFile) {
    ASSERT_TRUE(writePackage(package, namedPackage({"Wood"}, {exportOf(0, 0, 0, 0, "")})));
    ASSERT_EQ(unpack(package, nullptr, log), 0);
    EXPECT_TRUE(fileExists(joinK(destination, "Wood.Class")));
    EXPECT_TRUE(readBytes(joinK(destination, "Wood.Class")).empty());
}

// A write or close of an export file that fails is an error, never a success: the file
// calls are failed one by one until the export's write is the one that fails.
TEST_F(ExportFiles, FailedWriteOfAnExportIsAnError) {
    ASSERT_TRUE(writePackage(package, namedPackage({"Wood"}, {exportOf(0, 0, 0, 0, "wood")})));
    bool reached = false;
    for (uint64_t failAt = 1; failAt < 400 && !reached; ++failAt) {
        setFaultPlan(failAt);
        const int rc = unpack(package, nullptr, log);
        const bool injected = faultInjected();
        setFaultPlan(0);
        if (!injected) break;
        if (lastLine(log) == "!!!!! ERROR !!!!!:Failed to write outputfile:Wood.Class\n") {
            reached = true;
            EXPECT_EQ(rc, -1);
        }
        std::error_code ec;
        fs::current_path(fsPath(dir.path()), ec);
    }
    EXPECT_TRUE(reached);
}

}  // namespace
