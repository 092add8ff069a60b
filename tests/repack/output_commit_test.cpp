// The temporary output beside the target, the backup and the final move; and, over every
// file call of a repack failing in turn, that no failure leaves a partial package.
#include "repack/output_commit.h"

#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "platform/unnamed_file.h"
#include "repack/repack_fixture.h"
#include "workers/thread_count.h"

namespace {

class OutputCommit : public RepackTest {};

std::string temporaryName(const std::string& directory, unsigned n) {
    char name[64];
    std::snprintf(name, sizeof name, ".kestrune-%x-%u.tmp", unsigned(getpid()), n);
    return directory + name;
}

// A temporary written, closed and committed, as the writers do it.
std::string writeTemporary(const kchar* output, kchar* temp, const char* text) {
    FILE* f = createTemporaryOutput(output, temp, kTemporaryOutputRoom);
    if (!f) return "cannot create";
    const std::string bytes = text;
    const bool written = writeFile(bytes.data(), bytes.size(), f) == bytes.size();
    return closeFile(f) == 0 && written ? "" : "cannot write";
}

TEST_F(OutputCommit, TemporaryFileLiesInTheOutputsDirectoryUnderAFreshName) {
    setUnnamedFilesEnabled(false);   // as on Windows or a file system without unnamed files
    ASSERT_TRUE(makeDirectories("Out"));
    kchar temp[kTemporaryOutputRoom];
    FILE* f = createTemporaryOutput(KT("Out\\New.upk"), temp, kTemporaryOutputRoom);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u8(temp), temporaryName("Out\\", 0));
    EXPECT_EQ(closeFile(f), 0);
    // This run's own file is in use: the next one takes another name and leaves it.
    f = createTemporaryOutput(KT("Out\\Other.upk"), temp, kTemporaryOutputRoom);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u8(temp), temporaryName("Out\\", 1));
    EXPECT_EQ(closeFile(f), 0);
    EXPECT_TRUE(fileExists(temporaryName("Out\\", 0)));

    f = createTemporaryOutput(KT("New.upk"), temp, kTemporaryOutputRoom);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u8(temp), temporaryName("", 0));
    EXPECT_EQ(closeFile(f), 0);

    EXPECT_EQ(createTemporaryOutput(KT("NoSuchDir\\New.upk"), temp, kTemporaryOutputRoom),
              nullptr);
    EXPECT_EQ(temp[0], 0);
    setUnnamedFilesEnabled(true);
}

// Temporaries that killed runs left are removed when their process no longer exists: the
// process is asked, whatever the file's age.
TEST_F(OutputCommit, TemporariesOfEndedProcessesAreRemoved) {
    setUnnamedFilesEnabled(false);
    ASSERT_TRUE(makeDirectories("Out"));
    char live[64];
#ifdef _WIN32
    live[0] = 0;
#else
    std::snprintf(live, sizeof live, ".kestrune-%x-0.tmp", unsigned(getppid()));
    ASSERT_TRUE(writeText(std::string("Out\\") + live, "a live writer's"));
#endif
    const char* const stale[] = {".kestrune-7ffffffc-0.tmp", ".kestrune-7ffffff8-l3.tmp"};
    for (const char* name : stale) ASSERT_TRUE(writeText(std::string("Out\\") + name, "big"));
    // This process's id, but not a file it made: a process of the same id made it earlier.
    ASSERT_TRUE(writeText(temporaryName("Out\\", 0), "earlier"));
    ASSERT_TRUE(writeText("Out\\.kestrune-notes.tmp", "not ours"));
    ASSERT_TRUE(writeText("Out\\Level1.upk", "a package"));

    kchar temp[kTemporaryOutputRoom];
    FILE* f = createTemporaryOutput(KT("Out\\New.upk"), temp, kTemporaryOutputRoom);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u8(temp), temporaryName("Out\\", 0));
    EXPECT_EQ(closeFile(f), 0);
    std::vector<std::string> expected{".kestrune-notes.tmp",
                                      temporaryName("", 0), "Level1.upk"};
    if (live[0]) expected.push_back(live);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries("Out"), expected);
    setUnnamedFilesEnabled(true);
}

struct CommitCase {
    const char* why;
    const char* output;   // before; null: none
    const char* backup;   // before; null: none
    const char* backupAfter;
};
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.why; }

class CommitOutput : public RepackTest, public ::testing::WithParamInterface<CommitCase> {};

// With the temporary the platform gives (on Linux one without a name) and with a named one.
TEST_P(CommitOutput, MovesTheNewPackageInAndKeepsOneBackup) {
    const CommitCase& c = GetParam();
    for (const bool unnamed : {true, false}) {
        TempDir run;
        setUnnamedFilesEnabled(unnamed);
        if (c.output) {
            ASSERT_TRUE(writeText("Pkg.upk", c.output));
        }
        if (c.backup) {
            ASSERT_TRUE(writeText("Pkg.upk.bak", c.backup));
        }
        kchar temp[kTemporaryOutputRoom];
        ASSERT_EQ(writeTemporary(KT("Pkg.upk"), temp, "new"), "") << c.why;
        EXPECT_EQ(commitOutput(temp, KT("Pkg.upk"), KT("Pkg.upk.bak")), 0) << c.why;
        setUnnamedFilesEnabled(true);
        EXPECT_EQ(readText(std::string("Pkg.upk")), "new") << c.why;
        std::vector<std::string> expected{"Pkg.upk"};
        if (c.backupAfter) expected.push_back("Pkg.upk.bak");
        EXPECT_EQ(entriesOf(run.pathU8()), expected) << c.why << ", unnamed " << unnamed;
        if (c.backupAfter) {
            EXPECT_EQ(readText(std::string("Pkg.upk.bak")), c.backupAfter) << c.why;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Repack, CommitOutput,
    ::testing::Values(CommitCase{"no output yet", nullptr, nullptr, nullptr},
                      CommitCase{"the old output becomes the backup", "old", nullptr, "old"},
                      CommitCase{"an existing backup stays", "old", "older", "older"}));

#ifndef _WIN32
// An unnamed temporary is no entry of the directory while it is written, and removing it
// leaves nothing.
TEST_F(OutputCommit, UnnamedTemporaryLeavesNoEntry) {
    kchar temp[kTemporaryOutputRoom];
    FILE* f = createTemporaryOutput(KT("Pkg.upk"), temp, kTemporaryOutputRoom);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(u8(temp).rfind("/proc/self/fd/", 0), 0u) << u8(temp);
    EXPECT_EQ(writeFile("data", 4, f), 4u);
    EXPECT_EQ(entries(), std::vector<std::string>{});
    EXPECT_EQ(closeFile(f), 0);
    PathStatus status{};
    ASSERT_EQ(statPath(temp, &status), 0);
    EXPECT_EQ(status.size, 4u);
    EXPECT_EQ(removeFile(temp), 0);
    EXPECT_NE(statPath(temp, &status), 0);
    EXPECT_EQ(entries(), std::vector<std::string>{});

    // The next unnamed file may take the same descriptor number, so the same text: a late
    // second removal through the first buffer must leave it alone.
    kchar next[kTemporaryOutputRoom];
    ASSERT_EQ(writeTemporary(KT("Pkg.upk"), next, "next"), "");
    EXPECT_NE(removeFile(temp), 0);
    EXPECT_EQ(commitOutput(next, KT("Pkg.upk"), KT("Pkg.upk.bak")), 0);
    EXPECT_EQ(readText(std::string("Pkg.upk")), "next");
}

// A writer killed with SIGKILL half-way through its output: with an unnamed temporary
// nothing is left at all; with a named one, the next run removes it, its process being gone.
TEST_F(OutputCommit, KilledWriterLeavesNothingThatStays) {
    for (const bool unnamed : {true, false}) {
        TempDir run;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setUnnamedFilesEnabled(unnamed);
            kchar temp[kTemporaryOutputRoom];
            FILE* f = createTemporaryOutput(KT("Pkg.upk"), temp, kTemporaryOutputRoom);
            const std::vector<char> block(1 << 20, 'x');
            if (!f || writeFile(block.data(), block.size(), f) != block.size()) _exit(1);
            std::fflush(f);
            if (write(ready[1], "w", 1) != 1) _exit(1);
            for (;;) pause();   // killed here, the package half written
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        char left[64];
        std::snprintf(left, sizeof left, ".kestrune-%x-0.tmp", unsigned(child));
        EXPECT_EQ(entriesOf(run.pathU8()),
                  unnamed ? std::vector<std::string>{} : std::vector<std::string>{left});

        kchar temp[kTemporaryOutputRoom];
        ASSERT_EQ(writeTemporary(KT("Pkg.upk"), temp, "new"), "");
        ASSERT_EQ(commitOutput(temp, KT("Pkg.upk"), KT("Pkg.upk.bak")), 0);
        EXPECT_EQ(entriesOf(run.pathU8()), std::vector<std::string>{"Pkg.upk"})
            << "unnamed " << unnamed;
    }
}
#endif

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
