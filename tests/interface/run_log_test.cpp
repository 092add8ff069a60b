// The run log's three states (absent, standard output, log file), long messages, ignored
// write errors, and a close that leaves the standard output open.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/run_log.h"
#include "support/test_support.h"

namespace {

using RunLogTest = TempDirTest;

// With the switch at 0 the open still returns 0, so an absent log counts as success and differs
// from a failed open only by the return value. keep.log exists beforehand because opening it for
// writing would have emptied it, while new.log would have been created.
TEST_F(RunLogTest, SwitchOffIsAbsentAndNeverTouchesThePath) {
    ASSERT_TRUE(writeText("keep.log", "old text"));
    RunLog log;
    const std::string out = captureStdout([&] {
        EXPECT_EQ(openRunLog(&log, 0, KT("keep.log")), 0);
        EXPECT_EQ(openRunLog(&log, 0, KT("new.log")), 0);
        logPrint(&log, KT("dropped %d\n"), int32_t(1));
        EXPECT_EQ(closeRunLog(&log), 0);
    });
    EXPECT_EQ(log.stream, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(readText("keep.log"), "old text");
    EXPECT_FALSE(fileExists("new.log"));
}

TEST_F(RunLogTest, StandardOutputIsFlushedButNeverClosed) {
    RunLog log;
    const std::string out = captureStdout([&] {
        // A null path with the switch on selects the standard output.
        ASSERT_EQ(openRunLog(&log, 1, nullptr), 0);
        logPrint(&log, KT("Read NameTable(%d)\n"), int32_t(12));
        EXPECT_EQ(closeRunLog(&log), 0);
        EXPECT_EQ(closeRunLog(&log), 0);  // a second close is harmless
        // This write succeeds only if neither close above shut stdout itself. Its place after the
        // log line in the captured text also shows that the order is kept.
        EXPECT_GE(std::fputs("still open\n", stdout), 0);
    });
    EXPECT_EQ(out, "Read NameTable(12)\nstill open\n");
    EXPECT_EQ(log.stream, nullptr);
}

TEST_F(RunLogTest, LogFileHoldsEightBitTextInTextMode) {
    RunLog log;
    ASSERT_EQ(openRunLog(&log, 1, KT("run.log")), 0);
    const KString longName(3000, kchar('x'));  // beyond the stack buffer
    // 0xE9 fits in one byte and is written unchanged, while 0x263A does not and becomes a question
    // mark.
    const kchar name[] = {'W', kchar(0xE9), kchar(0x263A), 0};
    logPrint(&log, KT("UPKUnpacking...\n"));
    logPrint(&log, KT("PackingFile(%d/%d):%s\n"), int32_t(1), int32_t(2), name);
    logPrint(&log, KT("<%s>\n"), longName.c_str());
    EXPECT_EQ(closeRunLog(&log), 0);
    EXPECT_EQ(log.stream, nullptr);
    EXPECT_EQ(closeRunLog(&log), 0);
    EXPECT_EQ(readText("run.log"),
              textModeBytes("UPKUnpacking...\nPackingFile(1/2):W\xE9?\n<" + std::string(3000, 'x') + ">\n"));
}

TEST_F(RunLogTest, LogFileThatCannotBeOpenedFails) {
    RunLog log;
    const std::string out = captureStdout([&] {
        // The failed open leaves the stream null, so the print that follows is dropped instead of
        // falling back to the standard output, and the close has nothing to do and returns 0.
        EXPECT_EQ(openRunLog(&log, 1, KT("missing\\run.log")), -1);
        logPrint(&log, KT("nowhere\n"));
        EXPECT_EQ(closeRunLog(&log), 0);
    });
    EXPECT_EQ(log.stream, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fileExists("missing"));
}

TEST_F(RunLogTest, AFailedWriteIsIgnored) {
    RunLog log;
    ASSERT_EQ(openRunLog(&log, 1, KT("run.log")), 0);
    // Each print counts as one write here, so only "two" is lost and "three" still reaches the
    // file: a failure does not switch the log off.
    setFaultPlan(2);  // the second line's write
    logPrint(&log, KT("one\n"));
    logPrint(&log, KT("two\n"));
    logPrint(&log, KT("three\n"));
    EXPECT_TRUE(faultInjected());
    setFaultPlan(0);
    EXPECT_EQ(closeRunLog(&log), 0);
    EXPECT_EQ(readText("run.log"), textModeBytes("one\nthree\n"));
}

}  // namespace
