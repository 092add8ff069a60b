// The exported functions as a host calls them: the version text, and the run log's states
// driven through UPKunpack and UPKrepack on a package or directory that does not exist, so
// that only the frame and the first error line are written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kestrune.h"
#include "support/test_support.h"

namespace {

using ExportedFunctions = TempDirTest;

const char kRepackMissing[] = "UPKRepacking...\n!!!!! ERROR !!!!!:Directory:missing is not found.\n";
const char kUnpackMissing[] = "UPKUnpacking...\n!!!!! ERROR !!!!!:File:missing.upk is cant'open";

TEST(PrintVer, GivesTheSameVersionTextEveryTime) {
    const kchar* first = PrintVer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KString(first), k("Version 1.2.2beta (28.08.2012)"));
    EXPECT_EQ(PrintVer(), first);
}

TEST_F(ExportedFunctions, AnyNonZeroSwitchByteIsTrue) {
    for (unsigned char logSwitch : {1, 2, 255}) {
        EXPECT_EQ(UPKrepack(KT("missing"), nullptr, logSwitch, KT("run.log")), -1) << int(logSwitch);
        EXPECT_EQ(readText("run.log"), textModeBytes(kRepackMissing)) << int(logSwitch);
    }
}

TEST_F(ExportedFunctions, SwitchOffPrintsNothingAndLeavesTheLogPathAlone) {
    ASSERT_TRUE(writeText("old.log", "earlier run"));
    const std::string out = captureStdout([] {
        EXPECT_EQ(UPKrepack(KT("missing"), nullptr, 0, KT("old.log")), -1);
        EXPECT_EQ(UPKunpack(KT("missing.upk"), nullptr, 0, KT("new.log"), 1), -1);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(readText("old.log"), "earlier run");
    EXPECT_FALSE(fileExists("new.log"));
}

TEST_F(ExportedFunctions, StandardOutputCarriesTheLogAndStaysOpen) {
    const std::string out = captureStdout([] {
        EXPECT_EQ(UPKunpack(KT("missing.upk"), nullptr, 1, nullptr, 0), -1);
        EXPECT_EQ(UPKrepack(KT("missing"), nullptr, 7, nullptr), -1);
        EXPECT_GE(std::fputs("|host\n", stdout), 0);
    });
    EXPECT_EQ(out, std::string(kUnpackMissing) + kRepackMissing + "|host\n");
}

TEST_F(ExportedFunctions, ALogFileInAMissingDirectoryStopsTheCallBeforeAnything) {
    // A package and a source directory that exist, and an output with no backup yet: the
    // call must touch none of them.
    ASSERT_TRUE(writeText("Level1.upk", std::string(64, 'p')));
    ASSERT_TRUE(makeDirectories("Pkg"));
    ASSERT_TRUE(writeText("Pkg.upk", "previous package"));
    const std::string out = captureStdout([] {
        EXPECT_EQ(UPKunpack(KT("Level1.upk"), nullptr, 1, KT("nowhere\\run.log"), 1), -1);
        EXPECT_EQ(UPKrepack(KT("Pkg"), nullptr, 1, KT("nowhere\\run.log")), -1);
    });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fileExists("nowhere"));
    EXPECT_FALSE(fileExists("Level1"));
    EXPECT_EQ(readText("Pkg.upk"), "previous package");
    EXPECT_FALSE(fileExists("Pkg.upk.bak"));
}

TEST_F(ExportedFunctions, TheSameLogPathKeepsOnlyTheLatestCall) {
    EXPECT_EQ(UPKunpack(KT("missing.upk"), nullptr, 1, KT("run.log"), 0), -1);
    EXPECT_EQ(readText("run.log"), textModeBytes(kUnpackMissing));
    EXPECT_EQ(UPKrepack(KT("missing"), nullptr, 1, KT("run.log")), -1);
    EXPECT_EQ(readText("run.log"), textModeBytes(kRepackMissing));
}

TEST_F(ExportedFunctions, ARelativeLogPathIsTakenFromTheCallersDirectory) {
    ASSERT_TRUE(makeDirectories("logs"));
    EXPECT_EQ(UPKrepack(KT("missing"), nullptr, 1, KT("logs\\run.log")), -1);
    EXPECT_EQ(readText("logs\\run.log"), textModeBytes(kRepackMissing));
    kchar now[1024];
    ASSERT_EQ(currentDirectory(now, 1024), 0);
    EXPECT_EQ(KString(now), dir.path());  // an early failure leaves the directory as it was
}

}  // namespace
