// makeDirectoryChain: levels made one by one relative to the current directory, EEXIST
// taken as success, a failing level stopping the walk, and the cache of one unpack asking
// the file system once per directory.
#include "unpack/directory_chain.h"

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

class MakeDirectoryChain : public TempDirTest {
protected:
    void TearDown() override { setFaultPlan(0); }
};

TEST_F(MakeDirectoryChain, MakesEveryMissingLevelAndReturnsTheLength) {
    ASSERT_TRUE(makeDirectories("A"));
    EXPECT_EQ(makeDirectoryChain(KT("A\\B\\C")), 5);
    EXPECT_TRUE(std::filesystem::is_directory(fsPath("A\\B\\C")));
    EXPECT_EQ(makeDirectoryChain(KT("A\\B\\C")), 5) << "existing levels are fine";
    EXPECT_EQ(makeDirectoryChain(KT("")), 0);
}

TEST_F(MakeDirectoryChain, FailsWhereALevelCannotBeMade) {
    ASSERT_TRUE(writeText("F", "a plain file"));
    EXPECT_EQ(makeDirectoryChain(KT("F\\G")), -1);
    EXPECT_EQ(readText(std::string("F")), "a plain file");

    // The first level fails: the deeper ones are not tried.
    setFaultPlan(1);
    EXPECT_EQ(makeDirectoryChain(KT("X\\Y\\Z")), -1);
    EXPECT_EQ(faultCallsSoFar(), 1u);
    setFaultPlan(0);
    EXPECT_FALSE(fileExists(std::string("X")));
}

TEST_F(MakeDirectoryChain, CacheAsksForEachDirectoryOnce) {
    DirectoryCache cache;
    setFaultPlan(~uint64_t(0));   // counts calls, fails none
    EXPECT_EQ(makeDirectoryChain(KT("A\\B\\C"), &cache), 5);
    EXPECT_EQ(faultCallsSoFar(), 3u);
    EXPECT_EQ(makeDirectoryChain(KT("A\\B\\C"), &cache), 5);
    EXPECT_EQ(makeDirectoryChain(KT("A\\B"), &cache), 3);
    EXPECT_EQ(faultCallsSoFar(), 3u);
    EXPECT_EQ(makeDirectoryChain(KT("A\\B\\D"), &cache), 5);
    EXPECT_EQ(faultCallsSoFar(), 4u);
    setFaultPlan(0);
    EXPECT_TRUE(std::filesystem::is_directory(fsPath("A\\B\\D")));

    // A level that failed is not remembered: it is asked for again.
    ASSERT_TRUE(writeText("F", "a plain file"));
    EXPECT_EQ(makeDirectoryChain(KT("F\\G"), &cache), -1);
    EXPECT_EQ(makeDirectoryChain(KT("F\\G"), &cache), -1);
}

}  // namespace
