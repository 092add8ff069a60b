// The destination rule, end to end through UPKunpack: the "DestDir:" line and where the
// export lands, for paths inside the test's directory (the rule is textual).
#include "unpack_fixtures.h"

namespace {

using namespace unpack_test;

struct DestinationCase {
    const char* why;
    const char* package;       // relative to the test directory; created there
    bool packageRelative;      // passed as it stands (the test directory is current)
    const char* destination;   // relative to the test directory; null: none given
    const char* expected;      // the destination, relative to the test directory
    bool expectedRelative;     // expected as it stands (empty)
    int result;
};
void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.why; }

class DestinationRule : public TempDirTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(DestinationRule, PrintsAndUsesTheDestination) {
    const DestinationCase& c = GetParam();
    ASSERT_TRUE(makeDirectories("pkg") && makeDirectories("data.old") && makeDirectories("out"));
    const KString package = c.packageRelative ? k(c.package) : joinK(dir.path(), c.package);
    ASSERT_TRUE(writePackage(package, namedPackage({"Wood"}, {exportOf(0, 0, 0, 0, "wood")})));
    const KString given = c.destination ? joinK(dir.path(), c.destination) : KString();
    const KString expected = c.expectedRelative ? k(c.expected) : joinK(dir.path(), c.expected);
    const KString log = dir.join("run.log");

    EXPECT_EQ(unpack(package, c.destination ? &given : nullptr, log), c.result) << c.why;
    const std::vector<std::string> lines = linesOf(logText(log));
    ASSERT_GE(lines.size(), 3u) << c.why;
    EXPECT_EQ(lines[2], "DestDir:\t" + u8(expected) + "\n") << c.why;
    if (c.result == 0)
        EXPECT_EQ(textOf(joinK(expected, "Wood.Class")), "wood") << c.why;
    else
        EXPECT_EQ(lines.back(), "!!!!! ERROR !!!!!:Can't make a directory," + u8(expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, DestinationRule,
    ::testing::Values(
        DestinationCase{"beside the package", "pkg\\Level1.upk", false, nullptr, "pkg\\Level1", false, 0},
        DestinationCase{"in the given directory", "pkg\\Level1.upk", false, "out", "out\\Level1", false, 0},
        DestinationCase{"stem cut at the last dot", "pkg\\Level1.upk.bak", false, "out",
                        "out\\Level1.upk", false, 0},
        DestinationCase{"last dot inside a directory name", "data.old\\Level1", false, nullptr,
                        "data", false, 0},
        DestinationCase{"no dot at all: empty", "pkg\\Level1", true, nullptr, "", true, -1},
        DestinationCase{"no separator: empty stem", "Level1.upk", true, "out", "out\\", false, 0},
        DestinationCase{"'/' separates the file name too", "pkg/Level1.upk", false, "out",
                        "out\\Level1", false, 0}));

// A destination of 256 characters or more is refused before anything is made; 255 is used.
TEST_F(TempDirTest, DestinationOfTwoHundredFiftySixIsRefused) {
    const KString package = joinK(dir.path(), "Level1.upk");
    ASSERT_TRUE(writePackage(package, namedPackage({"Wood"}, {exportOf(0, 0, 0, 0, "wood")})));
    const KString log = dir.join("run.log");
    // destination = <given>\Level1: 7 characters behind the given directory, whose parent
    // does not exist, so even the accepted one stops at the directory.
    const KString base = joinK(dir.path(), "missing") + KT("\\");
    for (size_t length : {size_t(255), size_t(256)}) {
        const KString given = base + KString(length - 7 - base.size(), KT('d'));
        const KString destination = given + KT("\\Level1");
        ASSERT_EQ(destination.size(), length);
        EXPECT_EQ(unpack(package, &given, log), -1);
        if (length == 255)
            EXPECT_EQ(lastLine(log), "!!!!! ERROR !!!!!:Can't make a directory," + u8(destination) + "\n");
        else
            expectLog(log, "UPKUnpacking...\nSourceFile:\t" + u8(package) + " Size:" +
                               std::to_string(readBytes(package).size()) +
                               "\n!!!!! ERROR !!!!!:Path too long:" + u8(destination) + "\n");
    }

    // Beside the package: the package path before its last '.' is the destination.
    const KString deep = KString(180, KT('p'));
    ASSERT_TRUE(makeDirectories(u8(deep)));
    const KString stem = KString(256 - 1 - deep.size(), KT('s'));
    const KString longPackage = deep + KT("\\") + stem + KT(".upk");
    ASSERT_TRUE(writePackage(longPackage, namedPackage({"Wood"}, {exportOf(0, 0, 0, 0, "wood")})));
    EXPECT_EQ(unpack(longPackage, nullptr, log), -1);
    EXPECT_EQ(lastLine(log), "!!!!! ERROR !!!!!:Path too long:" + u8(deep + KT("\\") + stem) + "\n");
}

}  // namespace
