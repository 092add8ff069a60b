// The fault seam: the n-th counted file call fails as the system would (errno EIO), no
// other call does, and a failed close still releases the stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class FaultSeam : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeText("in.bin", "payload"));
        ASSERT_TRUE(makeDirectories("empty"));
        setFaultPlan(0);
    }
    void TearDown() override { setFaultPlan(0); }
};

// One counted call each, on files that SetUp made; true when the call succeeded.
struct Operation {
    const char* name;
    bool (*run)();
};

bool openIn() {
    FILE* f = openFile(KT("in.bin"), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

const Operation kOperations[] = {
    {"open", openIn},
    {"make directory", [] { return makeDirectory(KT("new")) == 0; }},
    {"make private directory",
     [] {
         kchar out[1024];
         return makePrivateDirectory(KT("empty\\"), out, 1024) == 0;
     }},
    {"rename", [] { return renameFile(KT("in.bin"), KT("moved.bin")) == 0; }},
    {"replace", [] { return replaceFile(KT("in.bin"), KT("moved.bin")) == 0; }},
    {"remove file", [] { return removeFile(KT("in.bin")) == 0; }},
    {"remove directory", [] { return removeDirectory(KT("empty")) == 0; }},
    {"remove tree", [] { return removeTree(KT("empty")) == 0; }},
};

TEST_F(FaultSeam, EachCountedCallFailsWithEioWhenItsTurnComes) {
    for (const Operation& op : kOperations) {
        setFaultPlan(1);
        errno = 0;
        EXPECT_FALSE(op.run()) << op.name;
        EXPECT_EQ(errno, EIO) << op.name;
        EXPECT_TRUE(faultInjected()) << op.name;
        EXPECT_EQ(faultCallsSoFar(), 1u) << op.name;
        // Nothing happened: the file and the directory are still there, nothing new.
        EXPECT_TRUE(fs::exists("in.bin")) << op.name;
        EXPECT_TRUE(fs::is_directory("empty")) << op.name;
        EXPECT_TRUE(fs::is_empty("empty")) << op.name;
        EXPECT_FALSE(fs::exists("new")) << op.name;
        EXPECT_FALSE(fs::exists("moved.bin")) << op.name;
    }
    setFaultPlan(0);
    for (const Operation& op : kOperations) {
        SetUp();
        EXPECT_TRUE(op.run()) << op.name << " without a plan";
        std::error_code ec;
        for (const char* made : {"new", "moved.bin", "empty"}) fs::remove_all(made, ec);
    }
}

TEST_F(FaultSeam, OnlyThePlannedCallFails) {
    setFaultPlan(3);  // open, write, write (fails), write, close
    FILE* f = openFile(KT("out.bin"), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(writeFile("ab", 2, f), 2u);
    EXPECT_FALSE(faultInjected());
    EXPECT_EQ(writeFile("cd", 2, f), 0u);  // nothing of it is written
    EXPECT_TRUE(faultInjected());
    EXPECT_EQ(writeFile("ef", 2, f), 2u);
    EXPECT_EQ(closeFile(f), 0);
    EXPECT_EQ(faultCallsSoFar(), 5u);
    EXPECT_EQ(readText("out.bin"), "abef");

    setFaultPlan(2);  // open, read (fails), read
    f = openFile(KT("in.bin"), "rb");
    ASSERT_NE(f, nullptr);
    char got[16] = {};
    EXPECT_EQ(readFile(got, 3, f), 0u);
    EXPECT_EQ(readFile(got, 3, f), 3u);
    EXPECT_EQ(std::string(got), "pay");  // the failed read took nothing from the stream
    std::fclose(f);
}

TEST_F(FaultSeam, CallsAreCountedWithoutAPlanAndRecountedWithANewOne) {
    setFaultPlan(0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(openIn());
    EXPECT_EQ(faultCallsSoFar(), 4u);
    EXPECT_FALSE(faultInjected());
    setFaultPlan(2);
    EXPECT_EQ(faultCallsSoFar(), 0u);
    EXPECT_TRUE(openIn());
    EXPECT_FALSE(openIn());
    EXPECT_TRUE(openIn());  // the failure happens once
    EXPECT_TRUE(faultInjected());
}

TEST_F(FaultSeam, AFailedCloseStillReleasesTheStream) {
    setFaultPlan(3);  // open, write, close (fails)
    FILE* f = openFile(KT("out.bin"), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(writeFile("data", 4, f), 4u);
    errno = 0;
    EXPECT_EQ(closeFile(f), -1);
    EXPECT_EQ(errno, EIO);
    setFaultPlan(0);
    // Released: the buffered bytes reached the file, and (on Windows, where an open file
    // cannot be removed) the name can go.
    EXPECT_EQ(readText("out.bin"), "data");
    EXPECT_EQ(removeFile(KT("out.bin")), 0);
#ifndef _WIN32
    // No descriptor left open: the next open gets the lowest free number again.
    FILE* a = openFile(KT("in.bin"), "rb");
    ASSERT_NE(a, nullptr);
    const int fd = fileno(a);
    std::fclose(a);
    setFaultPlan(2);
    f = openFile(KT("in.bin"), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileno(f), fd);
    EXPECT_EQ(closeFile(f), -1);
    setFaultPlan(0);
    a = openFile(KT("in.bin"), "rb");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(fileno(a), fd);
    std::fclose(a);
#endif
}

}  // namespace
