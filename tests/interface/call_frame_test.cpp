// The frame of a working call: the caller's directory is saved (and restored on request),
// the first line is printed, and a directory that does not fit its 256 characters refuses
// the call with an error line instead of running it unrestorable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interface/call_frame.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using CallFrameTest = TempDirTest;

// Makes and enters a directory inside the test's directory whose full name has `length`
// characters; false when the system cannot (too long for it).
bool enterDirectoryOfLength(const TempDir& dir, size_t length) {
    const size_t base = dir.path().size() + 1;
    if (length <= base) return false;
    const std::string name(length - base, 'd');
    std::error_code ec;
    fs::create_directory(fsPath(name), ec);
    if (ec) return false;
    fs::current_path(fsPath(name), ec);
    return !ec;
}

TEST_F(CallFrameTest, SavesTheDirectoryPrintsTheFirstLineAndRestores) {
    ASSERT_TRUE(makeDirectories("elsewhere"));
    const KString logPath = dir.join("run.log");
    ASSERT_TRUE(enterDirectoryOfLength(dir, 255));  // the longest that fits
    const KString caller = KString(dir.path()) + KString(1, fs::path::preferred_separator) +
                           k(std::string(255 - dir.path().size() - 1, 'd'));
    CallFrame frame;
    ASSERT_EQ(beginCall(&frame, 1, logPath.c_str(), KT("UPKRepacking...\n")), 0);
    EXPECT_EQ(KString(frame.savedDirectory), caller);
    ASSERT_EQ(changeDirectory(dir.join("elsewhere").c_str()), 0);
    restoreDirectory(&frame);
    kchar now[512];
    ASSERT_EQ(currentDirectory(now, 512), 0);
    EXPECT_EQ(KString(now), caller);
    closeRunLog(&frame.log);
    EXPECT_EQ(readText(logPath), textModeBytes("UPKRepacking...\n"));
}

TEST_F(CallFrameTest, RefusesACurrentDirectoryTooLongToSave) {
    const KString logPath = dir.join("run.log");
    ASSERT_TRUE(enterDirectoryOfLength(dir, 256));
    CallFrame frame;
    EXPECT_EQ(beginCall(&frame, 1, logPath.c_str(), KT("UPKUnpacking...\n")), -1);
    EXPECT_EQ(frame.log.stream, nullptr);  // closed
    EXPECT_EQ(readText(logPath),
              textModeBytes("UPKUnpacking...\n!!!!! ERROR !!!!!:Current directory too long\n"));
    // With the log off it is refused all the same, silently.
    EXPECT_EQ(beginCall(&frame, 0, nullptr, KT("UPKUnpacking...\n")), -1);
}

TEST_F(CallFrameTest, ALogFileThatCannotBeOpenedEndsTheCallSilently) {
    CallFrame frame;
    const std::string out = captureStdout([&] {
        EXPECT_EQ(beginCall(&frame, 1, KT("missing\\run.log"), KT("UPKRepacking...\n")), -1);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(frame.log.stream, nullptr);
}

}  // namespace
