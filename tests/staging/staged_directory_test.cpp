// Staged directory trees: a tree appears at its destination whole or not at all, an existing
// tree is never touched, and whatever was made for a tree that is given up goes again.
#include "staging/staged_directory.h"

#include <algorithm>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fsPath(dir))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Staging : public TempDirTest {};

TEST_F(Staging, ATreeBuiltInsideAppearsWholeAtTheDestination) {
    StagedDirectory stage;
    ASSERT_EQ(beginStaging(dir.join("out/Maps/Level1"), &stage), kStageReady);
    // The levels above are made, the folder is beside the destination, nothing is there yet.
    EXPECT_EQ(entriesOf("out/Maps").size(), 1u);
    EXPECT_FALSE(fileExists("out/Maps/Level1"));
    EXPECT_EQ(fsPath(stage.folder).parent_path(), fsPath(dir.join("out/Maps")));

    const KString built = stage.folder + KT("/Level1");
    ASSERT_TRUE(makeDirectories(u8(built) + "/Env"));
    ASSERT_TRUE(writeText(u8(built) + "/Env/Wood.Texture", "wood"));
    ASSERT_EQ(commitStaging(&stage, built), kStageReady);
    EXPECT_EQ(entriesOf("out/Maps"), std::vector<std::string>({"Level1"}));
    EXPECT_EQ(readText("out/Maps/Level1/Env/Wood.Texture"), "wood");
    EXPECT_TRUE(stage.folder.empty());
}

TEST_F(Staging, AGivenUpTreeLeavesNothingNewButKeepsWhatWasThere) {
    ASSERT_TRUE(makeDirectories("mine"));   // the user's, empty: it stays
    StagedDirectory stage;
    ASSERT_EQ(beginStaging(dir.join("mine/out/deep/Level1"), &stage), kStageReady);
    ASSERT_TRUE(writeText(u8(stage.folder) + "/half-written", "x"));
    abandonStaging(&stage);
    abandonStaging(&stage);   // again: harmless
    EXPECT_EQ(entriesOf("."), std::vector<std::string>({"mine"}));
    EXPECT_TRUE(entriesOf("mine").empty());
}

TEST_F(Staging, AnExistingDestinationIsRefusedUnlessItIsAnEmptyDirectory) {
    ASSERT_TRUE(makeDirectories("out/Full"));
    ASSERT_TRUE(writeText("out/Full/edited.Texture", "the user's edit"));
    ASSERT_TRUE(writeText("out/File", "a file"));
    ASSERT_TRUE(makeDirectories("out/Empty"));
    for (const char* taken : {"out/Full", "out/File"}) {
        StagedDirectory stage;
        EXPECT_EQ(beginStaging(dir.join(taken), &stage), kStageTaken) << taken;
        EXPECT_TRUE(stage.folder.empty());
    }
    EXPECT_EQ(entriesOf("out"), std::vector<std::string>({"Empty", "File", "Full"}));
    EXPECT_EQ(readText("out/Full/edited.Texture"), "the user's edit");

    StagedDirectory stage;
    ASSERT_EQ(beginStaging(dir.join("out/Empty"), &stage), kStageReady);
    const KString built = stage.folder + KT("/Empty");
    ASSERT_TRUE(makeDirectories(u8(built)));
    ASSERT_TRUE(writeText(u8(built) + "/.UPKpkginfo", "header"));
    ASSERT_EQ(commitStaging(&stage, built), kStageReady);
    EXPECT_EQ(readText("out/Empty/.UPKpkginfo"), "header");
    EXPECT_EQ(entriesOf("out"), std::vector<std::string>({"Empty", "File", "Full"}));
}

TEST_F(Staging, ADestinationFilledMeanwhileIsNotReplaced) {
    StagedDirectory stage;
    ASSERT_EQ(beginStaging(dir.join("out/Level1"), &stage), kStageReady);
    const KString built = stage.folder + KT("/Level1");
    ASSERT_TRUE(makeDirectories(u8(built)));
    ASSERT_TRUE(makeDirectories("out/Level1"));
    ASSERT_TRUE(writeText("out/Level1/other", "someone else's"));
    EXPECT_EQ(commitStaging(&stage, built), kStageTaken);
    EXPECT_EQ(entriesOf("out"), std::vector<std::string>({"Level1"}));
    EXPECT_EQ(entriesOf("out/Level1"), std::vector<std::string>({"other"}));
}

}  // namespace
