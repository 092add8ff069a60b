// The temporary output beside the target, the backup and the final move; and, over every
// file call of a repack failing in turn, that no failure leaves a partial package.
#include "repack/output_commit.h"

#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "repack/repack_fixture.h"
#include "workers/thread_count.h"

namespace {

class OutputCommit : public RepackTest {};

std::string temporaryName(const std::string& directory, unsigned n) {
    char name[64];
    std::snprintf(name, sizeof name, ".kestrune-%x-%u.tmp", unsigned(getpid()), n);
    return directory + name;
}

TEST_F(OutputCommit, TemporaryFileLiesInTheOutputsDirectoryUnderAFreshName) {
    ASSERT_TRUE(makeDirectories("Out"));
    ASSERT_TRUE(writeText(temporaryName("Out\\", 0), "left by a run that was cut off"));
    kchar temp[kTemporaryOutputRoom];
    FILE* f = createTemporaryOutput(KT("Out\\New.upk"), temp, kTemporaryOutputRoom);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u8(temp), temporaryName("Out\\", 1));
    EXPECT_EQ(closeFile(f), 0);
    EXPECT_EQ(readText(temporaryName("Out\\", 0)), "left by a run that was cut off");

    f = createTemporaryOutput(KT("New.upk"), temp, kTemporaryOutputRoom);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u8(temp), temporaryName("", 0));
    EXPECT_EQ(closeFile(f), 0);

    EXPECT_EQ(createTemporaryOutput(KT("NoSuchDir\\New.upk"), temp, kTemporaryOutputRoom),
              nullptr);
    EXPECT_EQ(temp[0], 0);
}

struct CommitCase {
    const char* why;
    const char* output;   // before; null: none
    const char* backup;   // before; null: none
    const char* backupAfter;
};
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.why; }

class CommitOutput : public RepackTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(CommitOutput, MovesTheNewPackageInAndKeepsOneBackup) {
    const CommitCase& c = GetParam();
    ASSERT_TRUE(writeText("new.tmp", "new"));
    if (c.output) {
        ASSERT_TRUE(writeText("Pkg.upk", c.output));
    }
    if (c.backup) {
        ASSERT_TRUE(writeText("Pkg.upk.bak", c.backup));
    }
    EXPECT_EQ(commitOutput(KT("new.tmp"), KT("Pkg.upk"), KT("Pkg.upk.bak")), 0) << c.why;
    EXPECT_EQ(readText(std::string("Pkg.upk")), "new") << c.why;
    EXPECT_FALSE(fileExists(std::string("new.tmp"))) << c.why;
    EXPECT_EQ(fileExists(std::string("Pkg.upk.bak")), c.backupAfter != nullptr) << c.why;
    if (c.backupAfter) {
        EXPECT_EQ(readText(std::string("Pkg.upk.bak")), c.backupAfter) << c.why;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Repack, CommitOutput,
    ::testing::Values(CommitCase{"no output yet", nullptr, nullptr, nullptr},
                      CommitCase{"the old output becomes the backup", "old", nullptr, "old"},
                      CommitCase{"an existing backup stays", "old", "older", "older"}));

TEST_F(OutputCommit, FailedMoveLeavesTheOutputAsItWas) {
    ASSERT_TRUE(writeText("new.tmp", "new"));
    ASSERT_TRUE(writeText("Pkg.upk", "old"));
    setFaultPlan(2);   // the backup rename goes through, the move onto the output fails
    const int result = commitOutput(KT("new.tmp"), KT("Pkg.upk"), KT("Pkg.upk.bak"));
    const bool injected = faultInjected();
    setFaultPlan(0);
    ASSERT_TRUE(injected);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(readText(std::string("Pkg.upk")), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pkg.upk"}));
}

// Every file call of one repack made to fail in turn: the output holds either the whole
// new package or what it held before, no temporary file stays, and a backup exists only
// after a success.
TEST_F(OutputCommit, NoFailureLeavesAPartialPackage) {
    const BuiltPackage p = threeExportPackage();
    const std::vector<HandFile> files = {
        {"A.Class", pattern(10, 0xA0)}, {".2\\2.Class", {}}, {"C.Class", pattern(5, 0xC0)}};
    bool sawReadError = false, sawWriteError = false;
    uint64_t plan = 1;
    for (;; ++plan) {
        TempDir run;
        writeUnpacked("Pkg", headOf(p), files);
        ASSERT_TRUE(writeText("Pkg.upk", "old"));
        const KString logPath = run.join("repack.log");
        setFaultPlan(plan);
        const int result = UPKrepack(KT("Pkg"), nullptr, 1, logPath.c_str());
        const bool injected = faultInjected();
        setFaultPlan(0);

        const std::string log = readText(logPath);
        const std::vector<std::string> left = entriesOf(run.pathU8());
        if (result == 0) {
            EXPECT_EQ(readBytes(run.join("Pkg.upk")), p.bytes) << "plan " << plan << "\n" << log;
            // A backup rename that fails is not reported; the old output is then replaced.
            const bool backedUp = fileExists(run.join("Pkg.upk.bak"));
            if (backedUp) {
                EXPECT_EQ(readText(run.join("Pkg.upk.bak")), "old") << "plan " << plan;
            }
            std::vector<std::string> expected{"Pkg", "Pkg.upk", "repack.log"};
            if (backedUp) expected = {"Pkg", "Pkg.upk", "Pkg.upk.bak", "repack.log"};
            EXPECT_EQ(left, expected) << "plan " << plan;
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(readText(run.join("Pkg.upk")), "old") << "plan " << plan << "\n" << log;
            std::vector<std::string> expected{"Pkg", "Pkg.upk", "repack.log"};
            if (!fileExists(logPath)) expected = {"Pkg", "Pkg.upk"};
            EXPECT_EQ(left, expected) << "plan " << plan << "\n" << log;
            for (const char* name : {"A.Class", ".2\\2.Class", "C.Class"}) {
                sawReadError |= lastLine(log) == std::string("!!!!! ERROR !!!!!:Can't read file:") + name;
            }
            sawWriteError |= lastLine(log) == "!!!!! ERROR !!!!!:Can't write OutPutFile:Pkg.upk";
        }
        if (!injected) {
            EXPECT_EQ(result, 0);
            break;
        }
        ASSERT_LT(plan, 1000u);
    }
    EXPECT_GT(plan, 10u);
    // With readers ahead of the writer the calls interleave differently from run to run, so
    // which call a plan number fails is not fixed: only the one-by-one repack is sure to
    // meet a failed read among its plans.
    if (poolThreads() == 1) {
        EXPECT_TRUE(sawReadError) << "a read of an export file failed in the packing pass";
    }
    EXPECT_TRUE(sawWriteError) << "a write of the new package failed";
}

}  // namespace
