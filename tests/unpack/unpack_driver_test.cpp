// UPKunpack end to end: the whole run log of an unpack, the checks before anything is made,
// the table failures and where they leave the current directory, and the package info file.
#include <cstdlib>

#include "package/title_layout.h"
#include "repack/tool_repack.h"
#include "unpack/unpack_driver.h"
#include "unpack_fixtures.h"

namespace {

using namespace unpack_test;
namespace fs = std::filesystem;

// Builds the run log's opening as far as the summary read; tests append the lines they expect
// after it. The package's size is read from the file on each call, so the package must already be
// in its final form. `destination` is the tree itself, such as `...\Level1`, not the parent folder
// that a caller may hand to `unpack`.
std::string head(const KString& package, const KString& destination) {
    return "UPKUnpacking...\nSourceFile:\t" + u8(package) + " Size:" +
           std::to_string(readBytes(package).size()) + "\nDestDir:\t" + u8(destination) +
           "\nRead UPK-Info\n";
}

// With no destination given, the tree goes beside the package under its name without the
// extension: `Level1.upk` unpacks into `Level1`.
TEST_F(TempDirTest, UnpackWritesEveryExportAndTheWholeRunLog) {
    const KString package = joinK(dir.path(), "Level1.upk");
    const KString destination = joinK(dir.path(), "Level1");
    ASSERT_TRUE(writePackage(package, woodPackage()));
    const KString log = dir.join("run.log");

    ASSERT_EQ(unpack(package, nullptr, log), 0);
    expectLog(log, head(package, destination) +
                       "UPK Version:0x326\n"
                       "Read NameTable(4)\n"
                       "Read ImportTable(1)\n"
                       "Read ExportTable(8)\n"
                       "Unpacking(1/8):Texture2D.Class\n"
                       "Unpacking(2/8):Env_2.Class\n"
                       "Unpacking(3/8):Wood.Class\n"
                       "Unpacking(4/8):Wood_0.Class\n"
                       "Unpacking(5/8):Env_2\\Materials.Class\n"
                       "Unpacking(6/8):Materials_0.Texture2D\n"
                       "Unpacking(7/8):Env.Texture2D\n"
                       "Unpacking(8/8):Env_2\\Materials\\Wood_1.Texture2D\n"
                       "Done..\n");
    EXPECT_EQ(currentDir(), dir.path()) << "the caller's directory is current again";

    const std::vector<std::string> paths = woodPaths();
    // Export i + 1 carries the text "data of i + 1", except export 7 (i == 6), which has no data.
    // Its file must still be made, so existence is checked apart from the contents.
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string expected = i == 6 ? "" : "data of " + std::to_string(i + 1);
        EXPECT_TRUE(fileExists(joinK(destination, paths[i]))) << paths[i];
        EXPECT_EQ(textOf(joinK(destination, paths[i])), expected) << paths[i];
    }
    EXPECT_TRUE(fileExists(joinK(destination, ".UPKpkginfo")));
    EXPECT_FALSE(fileExists(joinK(destination, "NameTable.Log"))) << "no detail logs asked for";
    // Only the export files, their two directories and the info file.
    EXPECT_EQ(treeOf(fsPath(destination)).size(), 8u + 2u + 1u);
}

struct BadPackageCase {
    const char* why;
    // Puts something at the package path just before the unpack. The path is free when it is
    // called, so a case that does nothing stands for a missing file.
    void (*make)(const std::string& path);
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's reason in
// place of the struct's raw bytes.
void PrintTo(const BadPackageCase& c, std::ostream* os) { *os << c.why; }

class BadPackagePath : public TempDirTest, public ::testing::WithParamInterface<BadPackageCase> {};

TEST_P(BadPackagePath, IsReportedWithoutLineEnd) {
    const KString package = joinK(dir.path(), "Level1.upk");
    GetParam().make(u8(package));
    const KString log = dir.join("run.log");
    EXPECT_EQ(unpack(package, nullptr, log), -1) << GetParam().why;
    // The refusal comes before the SourceFile line, so `head` does not apply here. The expected
    // text has no final newline, and `expectLog` is given it that way on purpose.
    expectLog(log, "UPKUnpacking...\n!!!!! ERROR !!!!!:File:" + u8(package) + " is cant'open");
    EXPECT_FALSE(fileExists(joinK(dir.path(), "Level1"))) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, BadPackagePath,
    ::testing::Values(
        BadPackageCase{"a directory", [](const std::string& p) { makeDirectories(p); }},
        BadPackageCase{"an empty file", [](const std::string& p) { writeText(p, ""); }},
        BadPackageCase{"no such file", [](const std::string&) {}},
        BadPackageCase{"2 GiB", [](const std::string& p) {
                           writeText(p, "");
                           // 0x80000000 is 2,147,483,648 bytes, one more than a signed 32-bit
                           // integer can hold.
                           extendFile(p, 0x80000000ull);
                       }}));

TEST_F(TempDirTest, NullPackagePathIsRefused) {
    const KString log = dir.join("run.log");
    // Calls the exported function directly because the `unpack` helper takes the package as a
    // string object, which cannot stand for a null pointer.
    EXPECT_EQ(UPKunpack(nullptr, nullptr, 1, log.c_str(), 0), -1);
    expectLog(log, "UPKUnpacking...\n!!!!! ERROR !!!!!:File:(null) is cant'open");
}

TEST_F(TempDirTest, SummaryThatCannotBeReadEndsTheCall) {
    const KString package = joinK(dir.path(), "Level1.upk");
    // Ten bytes are enough to get past the empty-file check, so the log reaches "Size:10" and the
    // DestDir line before the summary fails. Naming the destination in the log does not mean it
    // exists: the folder is still absent afterwards.
    ASSERT_TRUE(writeText(u8(package), "0123456789"));
    const KString log = dir.join("run.log");
    EXPECT_EQ(unpack(package, nullptr, log), -1);
    expectLog(log, head(package, joinK(dir.path(), "Level1")) +
                       "!!!!! ERROR !!!!!:Faild to Read UPK-Info\n");
    EXPECT_FALSE(fileExists(joinK(dir.path(), "Level1")));
}

struct EmptyTableCase {
    const char* why;
    // Selects the one table that is emptied; the other two keep their single entry. That is why a
    // table read before the failing one is logged with a count of 1: for table 2, both
    // NameTable(1) and ImportTable(1) come first.
    int table;   // 0 names, 1 imports, 2 exports
    // What follows the version line, up to and including the error that ends the log.
    const char* expectedTail;
};
void PrintTo(const EmptyTableCase& c, std::ostream* os) { *os << c.why; }

class EmptyTable : public TempDirTest, public ::testing::WithParamInterface<EmptyTableCase> {};

TEST_P(EmptyTable, EndsTheCallInTheDestination) {
    const EmptyTableCase& c = GetParam();
    PackageSpec spec = namedPackage({"Wood"}, {exportOf(0, 0, 0, 0, "wood")});
    if (c.table == 0) spec.names.clear();
    if (c.table == 1) spec.imports.clear();
    if (c.table == 2) spec.exports.clear();
    const KString package = joinK(dir.path(), "Level1.upk");
    const KString destination = joinK(dir.path(), "Level1");
    ASSERT_TRUE(writePackage(package, spec));
    const KString log = dir.join("run.log");

    EXPECT_EQ(unpack(package, nullptr, log), -1) << c.why;
    expectLog(log, head(package, destination) + "UPK Version:0x326\n" + c.expectedTail);
    std::error_code ec;
    // A table failure leaves the destination as the current directory, unlike a successful unpack,
    // which returns to the caller's. `equivalent` compares the directories themselves, so two
    // spellings of one path still match.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), fsPath(destination), ec)) << c.why;
    // The info file is not there after a failure in any of the three tables, so a tree without it
    // did not get past them.
    EXPECT_FALSE(fileExists(joinK(destination, ".UPKpkginfo"))) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, EmptyTable,
    ::testing::Values(
        EmptyTableCase{"no names", 0, "!!!!! ERROR !!!!!:Faild to Read NameTable\n"},
        EmptyTableCase{"no imports", 1,
                       "Read NameTable(1)\n!!!!! ERROR !!!!!:Faild to Read ImportTable\n"},
        EmptyTableCase{"no exports", 2,
                       "Read NameTable(1)\nRead ImportTable(1)\n"
                       "!!!!! ERROR !!!!!:Faild to Read ExportTable\n"}));

TEST_F(TempDirTest, DestinationWhoseParentIsMissingLeavesTheCallerWhereItWas) {
    const KString package = joinK(dir.path(), "Level1.upk");
    ASSERT_TRUE(writePackage(package, woodPackage()));
    const KString given = joinK(dir.path(), "missing");
    const KString log = dir.join("run.log");
    // Only the last level, `Level1`, may be created by the unpack. Here its parent `missing` does
    // not exist, so the call fails and must not change the current directory.
    EXPECT_EQ(unpack(package, &given, log), -1);
    EXPECT_EQ(lastLine(log),
              "!!!!! ERROR !!!!!:Can't make a directory," + u8(joinK(given, "Level1")) + "\n");
    EXPECT_EQ(currentDir(), dir.path());
}

TEST_F(TempDirTest, PackageInfoFileThatCannotBeCreatedEndsTheCall) {
    const KString package = joinK(dir.path(), "Level1.upk");
    ASSERT_TRUE(writePackage(package, woodPackage()));
    // A directory already holding the info file's name makes creating that file fail, while the
    // destination itself stays usable.
    ASSERT_TRUE(makeDirectories("Level1/.UPKpkginfo"));
    const KString log = dir.join("run.log");
    EXPECT_EQ(unpack(package, nullptr, log), -1);
    EXPECT_EQ(lastLine(log), "!!!!! ERROR !!!!!:Can't write PKGInfoFile:.UPKpkginfo\n");
    // Shows the order of work: the info file is created before the first export, so its failure
    // leaves no export behind.
    EXPECT_FALSE(fileExists(std::string("Level1/Wood.Class"))) << "no export is written";
}

TEST_F(TempDirTest, ExistingDestinationIsReused) {
    const KString package = joinK(dir.path(), "Level1.upk");
    ASSERT_TRUE(writePackage(package, woodPackage()));
    ASSERT_TRUE(makeDirectories("Level1"));
    ASSERT_TRUE(writeText("Level1/mine.txt", "kept"));
    // `Wood.Class` is the natural name of export 3, so this file must be overwritten, while
    // `mine.txt`, which matches no export, must survive.
    ASSERT_TRUE(writeText("Level1/Wood.Class", "replaced"));
    const KString log = dir.join("run.log");
    ASSERT_EQ(unpack(package, nullptr, log), 0);
    EXPECT_EQ(readText(std::string("Level1/mine.txt")), "kept");
    EXPECT_EQ(readText(std::string("Level1/Wood.Class")), "data of 3");
}

#ifndef _WIN32
// The temporary directory (Windows: GetTempPathW, which Wine takes from its registry) is
// refused when it does not fit 256 characters, before anything else is looked at.
TEST_F(TempDirTest, TemporaryDirectoryTooLongIsRefused) {
    // The last level plus its separator takes 241 characters, so a test directory path of 16 or
    // more brings the whole past 256. The level alone stays under the usual limit of 255 bytes for
    // one file name.
    const std::string longTemp = u8(dir.path()) + "/" + std::string(240, 't');
    ASSERT_TRUE(makeDirectories(longTemp));
    const char* saved = std::getenv("TMPDIR");
    // The value is copied before `setenv`, which may invalidate the pointer from `getenv`. After
    // that, `saved` is only tested for null, to tell an unset variable from an empty one.
    const std::string restore = saved ? saved : "";
    setenv("TMPDIR", longTemp.c_str(), 1);
    const KString log = dir.join("run.log");
    const KString package = joinK(dir.path(), "Level1.upk");
    ASSERT_TRUE(writePackage(package, woodPackage()));
    const int rc = unpack(package, nullptr, log);
    if (saved) setenv("TMPDIR", restore.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_EQ(rc, -1);
    const std::string text = logText(log);
    // `rfind` with position 0 can match only at the start, so this is a prefix test; the path that
    // follows the message is left unchecked.
    EXPECT_EQ(text.rfind("UPKUnpacking...\n!!!!! ERROR !!!!!:Path too long:", 0), 0u) << text;
    EXPECT_FALSE(fileExists(joinK(dir.path(), "Level1")));
}
#endif

}  // namespace

// Title layouts are the tool's choice, made per call: its entry (unpackNamedFor) reads each
// uncompressed title fixture in its row and its repack gives the package back byte for
// byte, while UPKunpack, called in between, reads the same file in the standard layout
// alone, as it always has.
TEST_F(TempDirTest, TitleLayoutsAreReadByTheToolsEntriesAndNotByTheExportedFunctions) {
    int n = 0;
    for (const TitleFixture& c : titleFixtures()) {
        // Keeps only uncompressed fixtures of non-standard rows that are meant to be readable; `n`
        // counts those and gives each its own file names.
        if (c.row == "standard" || c.method != 0 || c.refused) continue;
        const std::string why = c.row + ": " + c.why;
        const std::string name = "t" + std::to_string(n++);
        const KString package = joinK(dir.path(), name + ".upk");
        const std::vector<uint8_t> bytes = titleFixtureBytes(c);
        ASSERT_TRUE(writeBytes(package, bytes));
        const std::string layoutLine =
            "Layout " + c.row + ": " + titleLayoutForVersions(c.spec.fileVersion,
                                                              c.spec.licenseeVersion)->description;

        // Each unpack into a folder of its own, which holds the tree named after the package.
        const KString toolParent = joinK(dir.path(), name + "-tool");
        // Both unpacks name their tree after the package, so a shared parent would let the second
        // write into the first. The repack below needs `toolTree` exactly as the tool's entry left
        // it.
        const KString legacyParent = joinK(dir.path(), name + "-legacy");
        fs::create_directory(fsPath(toolParent));
        fs::create_directory(fsPath(legacyParent));
        const KString toolTree = joinK(toolParent, name);
        const KString toolLog = dir.join(name + "-tool.log");
        ASSERT_EQ(
            unpackNamedFor(package.c_str(), toolParent.c_str(), nullptr, 1, toolLog.c_str(), 0),
            0)
            << why << logText(toolLog);
        EXPECT_TRUE(logHasLine(toolLog, layoutLine + "\n")) << why << logText(toolLog);

        const KString legacyLog = dir.join(name + "-legacy.log");
        // The result is ignored because a title package read in the standard layout may fail or
        // not. What matters is that no Layout line appears.
        unpack(package, &legacyParent, legacyLog);
        EXPECT_EQ(logText(legacyLog).find("Layout "), std::string::npos)
            << why << logText(legacyLog);

        // The tool's repack reads the tree's info file in the row too.
        const KString toolOut = dir.join(name + "-tool-out.upk");
        ASSERT_EQ(repackMovingOffsets(toolTree.c_str(), toolOut.c_str(), 0, nullptr, true), 0)
            << why;
        EXPECT_EQ(readBytes(toolOut), bytes) << why;
    }
    // Without a minimum, the loop would pass even if the filter skipped every fixture.
    EXPECT_GE(n, 3);
}
