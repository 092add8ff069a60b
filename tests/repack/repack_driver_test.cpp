// UPKrepack from directories written by hand: layout, names looked for, messages and exits.
#include "platform/platform.h"
#include "repack/repack_fixture.h"

namespace {

// Paths given to the runs and to writeUnpacked are relative to the current directory. A run that
// fails after entering the source leaves that directory current, so a test that goes on with
// relative names then has to call home() first; at() and log() work from the test's own directory
// and need no such step.
class Repack : public RepackTest {};

// Compared whole, so spelling, tabs and order all count. A log file is checked against it through
// expectLog, which gives the line ends a text file has. An empty export such as B.Class still gets
// its PackingFile line.
const char* const kThreeExportLog =
    "UPKRepacking...\n"
    "SorceDir:\tPkg\n"
    "DestFile:\tPkg.upk\n"
    "Read UPKinfo...\n"
    "UPK Version:0x325\n"
    "Read NameTables...\n"
    "Read ImportTables...\n"
    "Read ExportTables...\n"
    "Write UPKInfos...\n"
    "PackingFile(1/3):A.Class\n"
    "PackingFile(2/3):B.Class\n"
    "PackingFile(3/3):C.Class\n"
    "Done\n";

// These bytes repeat what threeExportPackage puts into its exports. Tests that expect the output
// to equal p.bytes depend on the two staying the same.
const std::vector<HandFile> kThreeExportFiles = {
    {"A.Class", pattern(10, 0xA0)}, {"B.Class", {}}, {"C.Class", pattern(5, 0xC0)}};

TEST_F(Repack, LaysExportsBackToBackFromExportZerosOffset) {
    const BuiltPackage p = threeExportPackage(600);
    ASSERT_EQ(p.dataOffset, 600u);
    // headOf keeps the bytes before export 0's data, here 600 with the gap behind the tables
    // included, so the output can repeat that gap too.
    writeUnpacked("Pkg", headOf(p), kThreeExportFiles);

    ASSERT_EQ(repack("Pkg", nullptr), 0);
    EXPECT_EQ(log(), expectLog(kThreeExportLog));
    const std::vector<uint8_t> out = readBytes(at("Pkg.upk"));
    ASSERT_EQ(out.size(), 615u);   // the last byte of export data at 614
    // Each record is 72 bytes, so export i's size is at records + 72 * i + 36 and its offset 4
    // bytes further on.
    const size_t records = p.exportOffset;
    EXPECT_EQ(le32(out, records + kSizeWordA), 10u);
    EXPECT_EQ(le32(out, records + kOffsetWordA), 600u);
    EXPECT_EQ(le32(out, records + kRecordA + kSizeWordA), 0u);   // an empty export file...
    EXPECT_EQ(le32(out, records + kRecordA + kOffsetWordA), 610u);
    EXPECT_EQ(le32(out, records + 2 * kRecordA + kSizeWordA), 5u);
    EXPECT_EQ(le32(out, records + 2 * kRecordA + kOffsetWordA), 610u);   // ...takes no room
    // Whole equality is possible because the built package is itself laid out back to back from
    // 600, so the rewritten sizes and offsets come out as they were.
    EXPECT_EQ(out, p.bytes);
    EXPECT_TRUE(inTestDir()) << "the caller's directory is current again";
    // There was no earlier output to keep, so no .bak appears, and nothing temporary is left
    // behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pkg", "Pkg.upk", "repack.log"}));
}

TEST_F(Repack, RunLogOnTheStandardOutput) {
    writeUnpacked("Pkg", headOf(threeExportPackage()), kThreeExportFiles);
    // Neither outcome tested here gives -2, so it would show that the call never set the result.
    int result = -2;
    // The last argument makes the fixture pass a null log path, which with the switch at 1 sends
    // the run log to the standard output.
    const std::string printed = captureStdout([&] { result = repack("Pkg", nullptr, 1, true); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, kThreeExportLog);
    EXPECT_FALSE(fileExists(at("repack.log")));
    // The run only borrows stdout; closing it as it would a log file of its own would break the
    // caller's later printing.
    EXPECT_EQ(std::fflush(stdout), 0) << "the standard output stays open";
}

TEST_F(Repack, LogSwitchOffPrintsNothingAnywhere) {
    const BuiltPackage p = threeExportPackage();
    writeUnpacked("Pkg", headOf(p), kThreeExportFiles);
    int ok = -2, failed = -2;
    const std::string printed = captureStdout([&] {
        // The fixture still passes the path of repack.log with the switch at 0, so the missing
        // file checked below shows that the switch wins over the path. A good run and a failing
        // one are both tried, since errors must stay silent too.
        ok = repack("Pkg", nullptr, 0);
        failed = repack("Missing", nullptr, 0);
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(fileExists(at("repack.log")));
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes);
}

struct OutputNameCase {
    const char* why;
    const char* source;
    const char* output;      // the argument, or null
    const char* logged;      // the DestFile text
};
// GoogleTest finds this by its name and argument types and prints the case's description instead
// of the struct's raw bytes.
void PrintTo(const OutputNameCase& c, std::ostream* os) { *os << c.why; }

class RepackOutputName : public RepackTest,
                         public ::testing::WithParamInterface<OutputNameCase> {};

// `logged` is used twice: as the text expected behind DestFile and as the path where the package
// must then be found.
TEST_P(RepackOutputName, FollowsTheArgumentOrTheSourceDirectory) {
    const OutputNameCase& c = GetParam();
    const BuiltPackage p = threeExportPackage();
    writeUnpacked("Pkg", headOf(p), kThreeExportFiles);
    // The run does not make a missing output directory, so the case that writes into Out needs it
    // beforehand.
    ASSERT_TRUE(makeDirectories("Out"));
    ASSERT_EQ(repack(c.source, c.output), 0) << c.why;
    EXPECT_NE(log().find(expectLog(std::string("SorceDir:\t") + c.source + "\nDestFile:\t" +
                                   c.logged + "\n")),
              std::string::npos)
        << c.why << "\n" << log();
    EXPECT_EQ(readBytes(at(c.logged)), p.bytes) << c.why;
}

// The default name is the source text with ".upk" added, nothing trimmed: "Pkg" gives "Pkg.upk",
// while "Pkg\\" gives "Pkg\\.upk", a file inside the source directory.
INSTANTIATE_TEST_SUITE_P(
    Repack, RepackOutputName,
    ::testing::Values(
        OutputNameCase{"default name beside the directory", "Pkg", nullptr, "Pkg.upk"},
        OutputNameCase{"trailing separator: a file named .upk inside", "Pkg\\", nullptr,
                       "Pkg\\.upk"},
        OutputNameCase{"given output in another directory", "Pkg", "Out\\New.upk",
                       "Out\\New.upk"}));

TEST_F(Repack, BackupIsMadeOnceAndNeverReplaced) {
    const BuiltPackage p = threeExportPackage();
    writeUnpacked("Pkg", headOf(p), kThreeExportFiles);
    ASSERT_TRUE(writeText("Pkg.upk", "first"));

    ASSERT_EQ(repack("Pkg", nullptr), 0);
    EXPECT_EQ(readText(at("Pkg.upk.bak")), "first");
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes);

    // The backup name is taken by now, so this text is lost when the second run overwrites the
    // output; only the oldest content, "first", survives.
    ASSERT_TRUE(writeText("Pkg.upk", "second"));
    ASSERT_EQ(repack("Pkg", nullptr), 0);
    EXPECT_EQ(readText(at("Pkg.upk.bak")), "first") << "an existing backup is kept";
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes) << "and the output overwritten";
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pkg", "Pkg.upk", "Pkg.upk.bak", "repack.log"}));
}

// The fallback name of export n, counted from 1, is ".n\\n.Class". The log gives the natural name
// first and adds the fallback in parentheses only when that file is the one packed.
TEST_F(Repack, FallbackFileIsTakenBeforeTheNaturalOne) {
    const BuiltPackage p = threeExportPackage();
    writeUnpacked("Pkg", headOf(p),
                  {{"A.Class", pattern(10, 0xA0)},
                   {"B.Class", pattern(3, 0x11)},          // export 2 under both names:
                   {".2\\2.Class", {}},                    // the fallback file counts
                   {".3\\3.Class", pattern(5, 0xC0)},      // export 3 under its fallback alone
                   {".1\\other.Class", pattern(4, 0x22)}});   // ".1" without 1.Class
    ASSERT_EQ(repack("Pkg", nullptr), 0);
    EXPECT_NE(log().find(expectLog("Write UPKInfos...\n"
                                   "PackingFile(1/3):A.Class\n"
                                   "PackingFile(2/3):B.Class (.2\\2.Class)\n"
                                   "PackingFile(3/3):C.Class (.3\\3.Class)\n"
                                   "Done\n")),
              std::string::npos)
        << log();
    // Sizes tell which file was used for export 2: the empty fallback gives 615 bytes, the natural
    // file's 3 bytes would give 618.
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes);
}

// Natural names are looked for whole, however long (the unpack writes them up to 1039
// bytes), not cut to 254.
TEST_F(Repack, LongNaturalNameIsFoundWhole) {
    PackageSpec spec;
    spec.names = {{std::string(120, 'D')}, {std::string(120, 'E')}, {std::string(50, 'F')}};
    spec.exports.resize(3);
    for (int32_t i = 0; i < 3; ++i) {
        spec.exports[i].objectName = i;
        // The reference counts exports from 1, with 0 for no outer: export 0 stands at the top,
        // export 1 lies in export 0 and export 2 in export 1, which gives the path D\\E\\F.
        spec.exports[i].outerRef = i;   // each inside the one before
        spec.exports[i].data = pattern(size_t(3 + i), uint8_t(i));
    }
    const BuiltPackage p = buildPackage(spec);
    const std::string d(120, 'D'), e(120, 'E'), f(50, 'F');
    const std::string deepest = d + "\\" + e + "\\" + f + ".Class";   // 298 characters
    // The deepest file is written first as a probe, so a system that refuses such a path skips the
    // test instead of failing it. Its bytes are export 2's data, pattern(3 + 2, 2), and the file
    // stays in use below.
    if (!makeDirectories("Pkg\\" + d + "\\" + e) || !putFile("Pkg\\" + deepest, pattern(5, 2))) {
        GTEST_SKIP() << "this file system takes no path of that length";
    }
    writeUnpacked("Pkg", headOf(p), {{d + ".Class", pattern(3, 0)}, {d + "\\" + e + ".Class", pattern(4, 1)}});
    ASSERT_EQ(repack("Pkg", nullptr), 0) << log();
    EXPECT_NE(log().find(expectLog("PackingFile(3/3):" + deepest + "\n")), std::string::npos);
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes);
    // Removed here by relative names: not every system takes the whole path at once.
    EXPECT_EQ(removeTree(KT("Pkg")), 0);
}

// The name differs from the usual ".UPKpkginfo" in letter case alone, so on a file system that
// tells cases apart the run has to search the directory for it.
TEST_F(Repack, InfoFileIsFoundWhateverItsLetterCase) {
    const BuiltPackage p = threeExportPackage();
    writeUnpacked("Pkg", headOf(p), kThreeExportFiles, ".upkPKGINFO");
    ASSERT_EQ(repack("Pkg", nullptr), 0) << log();
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes);
}

TEST_F(Repack, InfoFileWithoutExportsGivesItsHeaderAlone) {
    PackageSpec spec;
    spec.names = {{"Only"}};
    BuiltImport import;
    spec.imports = {import};
    spec.gapAfterNames = 6;
    const BuiltPackage p = buildPackage(spec);
    // With no exports there are no data to cut off, so the whole package serves as the info file
    // and must come back unchanged, the 6 gap bytes behind the names included.
    writeUnpacked("Pkg", p.bytes, {});
    ASSERT_EQ(repack("Pkg", nullptr), 0);
    EXPECT_EQ(lastLine(log()), "Done");
    EXPECT_EQ(log().find("PackingFile"), std::string::npos);
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes);
}

// The import list stays empty, so reading that table yields no entries; this must not be taken for
// the failure that ends a run. The export keeps its default object name, index 0, hence A.Class.
TEST_F(Repack, EmptyImportTableIsNoError) {
    PackageSpec spec;
    spec.names = {{"A"}, {"Unused"}};
    BuiltExport e;
    e.data = pattern(9, 1);
    spec.exports = {e};
    const BuiltPackage p = buildPackage(spec);
    writeUnpacked("Pkg", headOf(p), {{"A.Class", pattern(9, 1)}});
    ASSERT_EQ(repack("Pkg", nullptr), 0) << log();
    EXPECT_EQ(readBytes(at("Pkg.upk")), p.bytes);
}

// A failure before the new package is complete leaves the output as it was, makes no
// backup, leaves no temporary file, and leaves the source directory current.
class RepackMissingExport : public RepackTest, public ::testing::WithParamInterface<bool> {};

// Export 2 has neither its natural file nor its fallback, and the error names both places.
TEST_P(RepackMissingExport, EndsTheRunWithTheOutputAsItWas) {
    const bool hadOutput = GetParam();
    writeUnpacked("Pkg", headOf(threeExportPackage()),
                  {{"A.Class", pattern(10, 0xA0)}, {"C.Class", pattern(5, 0xC0)}});
    if (hadOutput) {
        ASSERT_TRUE(writeText("Pkg.upk", "old"));
    }

    EXPECT_EQ(repack("Pkg", nullptr), -1);
    EXPECT_EQ(lastLine(log()), "!!!!! ERROR !!!!!:Can't find file:B.Class (.2\\2.Class)");
    // The missing file is noticed before writing is announced, which is why an old output can stay
    // untouched.
    EXPECT_EQ(log().find("Write UPKInfos"), std::string::npos);
    EXPECT_TRUE(inTestDir("Pkg")) << "the source directory stays current";
    std::vector<std::string> expected{"Pkg", "repack.log"};
    if (hadOutput) expected = {"Pkg", "Pkg.upk", "repack.log"};
    EXPECT_EQ(entries(), expected);
    if (hadOutput) {
        EXPECT_EQ(readText(at("Pkg.upk")), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Repack, RepackMissingExport, ::testing::Bool());

// Each log is compared whole, so the second run must start the file afresh rather than add to the
// first run's lines. The default output name is worked out and logged before the info file is
// opened.
TEST_F(Repack, FailuresBeforeTheSourceIsEnteredKeepTheCallersDirectory) {
    ASSERT_TRUE(makeDirectories("Empty"));
    EXPECT_EQ(repack("Missing", nullptr), -1);
    EXPECT_EQ(log(), expectLog("UPKRepacking...\n"
                               "!!!!! ERROR !!!!!:Directory:Missing is not found.\n"));
    EXPECT_EQ(repack("Empty", nullptr), -1);
    EXPECT_EQ(log(), expectLog("UPKRepacking...\n"
                               "SorceDir:\tEmpty\n"
                               "DestFile:\tEmpty.upk\n"
                               "!!!!! ERROR !!!!!:Can't open PKGInfoFile:Empty\\.UPKpkgInfo\n"));
    EXPECT_TRUE(inTestDir());
    EXPECT_EQ(entries(), (std::vector<std::string>{"Empty", "repack.log"}));
}

TEST_F(Repack, OutputThatCannotBeOpened) {
    writeUnpacked("Pkg", headOf(threeExportPackage()), kThreeExportFiles);
    ASSERT_TRUE(makeDirectories("Taken.upk"));
    EXPECT_EQ(repack("Pkg", "Taken.upk"), -1);
    EXPECT_EQ(lastLine(log()), "!!!!! ERROR !!!!!:Can't open OutPutFile:Taken.upk");
    // This call names Pkg relatively without home() in between, so it also needs the failure above
    // to have left the test's directory current.
    EXPECT_EQ(repack("Pkg", "NoSuchDir\\Out.upk"), -1);
    EXPECT_EQ(lastLine(log()), "!!!!! ERROR !!!!!:Can't open OutPutFile:NoSuchDir\\Out.upk");
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pkg", "Taken.upk", "repack.log"}));
    // The directory that holds the output's name is still there and nothing was written into it.
    EXPECT_TRUE(entries("Taken.upk").empty());
}

// A crafted info file whose names climb out of the source directory: those natural names
// are never looked for, only the fallback names inside the directory.
class RepackCraftedName : public RepackTest, public ::testing::WithParamInterface<const char*> {};

// Seen from a\\b\\Pkg, each name leads to a\\secret: two steps up reach a, and the form that
// starts with x spends its first step on leaving x again.
TEST_P(RepackCraftedName, IsNeverReadOutsideTheSource) {
    PackageSpec spec;
    spec.names = {{GetParam()}, {"Unused"}};
    BuiltExport e;
    e.data = pattern(4, 0x40);
    spec.exports = {e};
    const BuiltPackage p = buildPackage(spec);
    writeUnpacked("a\\b\\Pkg", headOf(p), {});
    // The file really exists, so the failure below comes from the name being refused and not from
    // an empty place.
    ASSERT_TRUE(writeText("a\\secret.Class", "SECRET"));   // where the name points

    EXPECT_EQ(repack("a\\b\\Pkg", "out.upk"), -1);
    EXPECT_EQ(lastLine(log()), std::string("!!!!! ERROR !!!!!:Can't find file:") + GetParam() +
                                   ".Class (.1\\1.Class)");
    // The failed run left Pkg current, and the relative paths that follow start from the test's
    // directory.
    home();
    ASSERT_TRUE(makeDirectories("a\\b\\Pkg\\.1"));
    ASSERT_TRUE(writeBytes(std::string("a\\b\\Pkg\\.1\\1.Class"), pattern(4, 0x40)));
    ASSERT_EQ(repack("a\\b\\Pkg", "out.upk"), 0) << log();
    // The package holds the 4 bytes of the fallback file; the outside file's 6 would have changed
    // both its size and its content.
    EXPECT_EQ(readBytes(at("out.upk")), p.bytes);
}

INSTANTIATE_TEST_SUITE_P(Repack, RepackCraftedName,
                         ::testing::Values("..\\..\\secret", "x\\..\\..\\..\\secret",
                                           "../../secret"));

// A summary or a table that did not load ends the run; no package is made from it.
enum class Break { kCutSummary, kCutNames, kWord };
struct BrokenInfoCase {
    const char* why;
    Break how;
    int word;   // kWord: the word of the table block set to 0x100000
    const char* message;
};
void PrintTo(const BrokenInfoCase& c, std::ostream* os) { *os << c.why; }

class RepackBrokenInfo : public RepackTest,
                         public ::testing::WithParamInterface<BrokenInfoCase> {};

TEST_P(RepackBrokenInfo, EndsWithItsMessage) {
    const BrokenInfoCase& c = GetParam();
    const BuiltPackage p = threeExportPackage();
    std::vector<uint8_t> info = headOf(p);
    // The word at byte 12 is the folder name's length in bytes and the name starts at 16, so the
    // table block starts at 16 plus that length. Word 2 is then 8 bytes into the block.
    const size_t tableBlock = 16 + le32(info, 12);   // behind the folder name
    if (c.how == Break::kCutSummary) info.resize(20);
    if (c.how == Break::kCutNames) info.resize(p.nameOffset + 6);
    // 0x100000 is 1048576, far beyond an info file of 600 bytes, so reading at that offset cannot
    // succeed.
    if (c.how == Break::kWord) putLe32(info, tableBlock + 4 * c.word, 0x100000);
    writeUnpacked("Pkg", info, kThreeExportFiles);

    EXPECT_EQ(repack("Pkg", nullptr), -1) << c.why;
    EXPECT_EQ(lastLine(log()), c.message) << c.why;
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pkg", "repack.log"})) << c.why;
}

// A bad name offset already fails the summary, so its message is the summary's; the file cut 6
// bytes into the names gets past the summary and fails one step later.
INSTANTIATE_TEST_SUITE_P(
    Repack, RepackBrokenInfo,
    ::testing::Values(
        BrokenInfoCase{"shorter than a summary", Break::kCutSummary, 0,
                       "!!!!! ERROR !!!!!:Faild to Read UPKinfo"},
        BrokenInfoCase{"summary tail beyond the file", Break::kWord, 2 /* nameOffset */,
                       "!!!!! ERROR !!!!!:Faild to Read UPKinfo"},
        BrokenInfoCase{"ends inside the name table", Break::kCutNames, 0,
                       "!!!!! ERROR !!!!!:Faild to Read NameTable"},
        BrokenInfoCase{"import table beyond the file", Break::kWord, 6 /* importOffset */,
                       "!!!!! ERROR !!!!!:Faild to Read ImportTable"},
        BrokenInfoCase{"export table beyond the file", Break::kWord, 4 /* exportOffset */,
                       "!!!!! ERROR !!!!!:Faild to Read ExportTable"}));

TEST_F(Repack, DataNeverOverlapTheHeader) {
    const BuiltPackage p = threeExportPackage(600);
    std::vector<uint8_t> info = headOf(p);
    // Export 0's stored offset normally decides where the data start, as 600 does in the first
    // test. An offset below the header's end gives way to that end.
    putLe32(info, p.exportOffset + kOffsetWordA, 8);   // export 0 "at 8", inside the summary
    writeUnpacked("Pkg", info, kThreeExportFiles);
    ASSERT_EQ(repack("Pkg", nullptr), 0) << log();

    const std::vector<uint8_t> out = readBytes(at("Pkg.upk"));
    const uint32_t start = p.headerEnd;   // the data begin where the header ends
    ASSERT_EQ(out.size(), start + 15u);
    EXPECT_EQ(le32(out, p.exportOffset + kOffsetWordA), start);
    EXPECT_EQ(le32(out, p.exportOffset + kRecordA + kOffsetWordA), start + 10);
    EXPECT_EQ(le32(out, p.exportOffset + 2 * kRecordA + kOffsetWordA), start + 10);
    // The comparison stops at the export table, whose offsets have to differ from the original's.
    // The data are compared separately, from `start` here and from 600 there.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + p.exportOffset, p.bytes.begin()))
        << "summary, names and imports unchanged";
    EXPECT_TRUE(std::equal(out.begin() + start, out.end(), p.bytes.begin() + 600));
}

TEST_F(Repack, LayoutPastTwoGigabytesIsRefusedBeforeWriting) {
    // 0x7FFFFFF8 is 2147483640, and A.Class's 10 bytes take it to 2147483650, past 2147483648.
    // 0xFFFFFF00 is beyond the limit from the start, but as a signed 32-bit number it would be
    // -256 and seem small.
    for (uint32_t stored : {0x7FFFFFF8u, 0xFFFFFF00u}) {
        const BuiltPackage p = threeExportPackage();
        std::vector<uint8_t> info = headOf(p);
        putLe32(info, p.exportOffset + kOffsetWordA, stored);
        writeUnpacked("Pkg", info, kThreeExportFiles);
        EXPECT_EQ(repack("Pkg", nullptr), -1) << stored;
        EXPECT_EQ(lastLine(log()), "!!!!! ERROR !!!!!:Package would pass 2GB at file:A.Class")
            << stored;
        EXPECT_EQ(entries(), (std::vector<std::string>{"Pkg", "repack.log"}));
        // The next round writes Pkg by a relative name, which would land inside the first Pkg if
        // the source were still current.
        home();
    }
}

// Texts that do not fit their room are refused whole, never cut.
TEST_F(Repack, TextsThatDoNotFitAreRefused) {
    writeUnpacked("Pkg", headOf(threeExportPackage()), kThreeExportFiles);
    const std::string longOutput(260, 'o');
    // The refusal comes before the SorceDir line, so the log has just the title and the error.
    EXPECT_EQ(repack("Pkg", longOutput.c_str()), -1);
    EXPECT_EQ(log(), expectLog("UPKRepacking...\n!!!!! ERROR !!!!!:Path too long:" +
                               longOutput + "\n"));

    // The output name alone gets through with 256 characters, but the backup's ".bak" brings it to
    // 260, the length refused above.
    const std::string noRoomForBak(256, 'b');
    EXPECT_EQ(repack("Pkg", noRoomForBak.c_str()), -1);
    EXPECT_EQ(lastLine(log()), "!!!!! ERROR !!!!!:Path too long:" + noRoomForBak + ".bak");

    // The info path holds the source, '\\' and the info file's name in 255 characters: a
    // source of 243 characters fits, one of 244 does not. Both name Pkg.
    ASSERT_TRUE(makeDirectories("x"));
    std::string climb;
    // Each piece is 5 characters and leads back to where it started: 48 of them and "Pkg" make
    // 243. With the separator and the 11 characters of the info name that is exactly 255.
    for (int i = 0; i < 48; ++i) climb += "x\\..\\";
    const std::string fits = climb + "Pkg";
    // One piece fewer leaves 235 characters, and the 9 added here make 244, so the info path would
    // need 256. The "." steps change the length but not the directory meant.
    const std::string tooLong = climb.substr(5) + ".\\.\\.\\Pkg";
    ASSERT_EQ(fits.size(), 243u);
    ASSERT_EQ(tooLong.size(), 244u);
    EXPECT_EQ(repack(fits, "out.upk"), 0) << log();
    EXPECT_EQ(repack(tooLong, "out.upk"), -1);
    EXPECT_EQ(lastLine(log()), "!!!!! ERROR !!!!!:Path too long:" + tooLong + "\\.UPKpkginfo");
}

}  // namespace
