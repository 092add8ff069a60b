// kestrune find, run in this process on a folder of small packages: its lines and its JSON,
// the exit statuses as grep gives them (0 matched, 1 nothing, 2 trouble, matches still
// shown), the usage errors, and a PATTERN that is never taken as a file pattern.
#include "cli/command_run.h"
#include "game/find_fixture.h"
#include "support/test_support.h"

namespace {

// find's words after the command's name.
CommandRun run(const std::vector<std::string>& words) {
    std::vector<std::string> all{"find"};
    all.insert(all.end(), words.begin(), words.end());
    return runTool(all);
}

class FindCommand : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeDirectories("Game/Maps/Empty"));
        ASSERT_TRUE(writeBytes("Game/A.upk", findPackageBytes(FindKind::kPlain)));
        ASSERT_TRUE(writeBytes("Game/b.upk", findPackageBytes(FindKind::kLzoChunks)));
        ASSERT_TRUE(writeBytes("Game/Maps/Level.upk", findPackageBytes(FindKind::kZlibChunks)));
    }
};

struct FindCase {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err = "";
};

// A path in a JSON string: the separator escaped where it is a backslash.
std::string jsonPath(const std::string& path) {
    std::string out;
    for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

TEST_F(FindCommand, LinesJsonAndExitStatuses) {
    const std::string a = native("Game/A.upk"), b = native("Game/b.upk");
    const std::string level = native("Game/Maps/Level.upk"), ja = jsonPath(a);
    const FindCase cases[] = {
        {{"Rifle_D_2", "Game"}, 0,
         a + "  3  StaticMesh  Weapons.Rifle_D_2  7000\n" +
             b + "  3  StaticMesh  Weapons.Rifle_D_2  7000\n"},
        {{"weapons.rifle_d", "Game", "-r", "-j", "3"}, 0,
         a + "  2  Texture2D  Weapons.Rifle_D  9000\n" +
             b + "  2  Texture2D  Weapons.Rifle_D  9000\n" +
             level + "  2  Texture2D  Weapons.Rifle_D  9000\n"},
        {{"*", "Game/A.upk", "--class", "PACKAGE"}, 0,
         a + "  1  Package  Weapons  300\n"},
        {{"Engine.Texture2D", "Game/A.upk", "--imports"}, 0,
         a + "  import 2  Class  Engine.Texture2D\n"},
        {{"*_2", "Game/A.upk", "Game/A.upk", "--json"}, 0,
         "[\n"
         "  {\"package\": \"" + ja + "\", \"kind\": \"export\", \"number\": 3, \"class\": "
         "\"StaticMesh\", \"path\": \"Weapons.Rifle_D_2\", \"size\": 7000},\n"
         "  {\"package\": \"" + ja + "\", \"kind\": \"export\", \"number\": 3, \"class\": "
         "\"StaticMesh\", \"path\": \"Weapons.Rifle_D_2\", \"size\": 7000}\n"
         "]\n"},
        {{"Package", "Game/A.upk", "--imports", "--json"}, 0,
         "[\n"
         "  {\"package\": \"" + ja + "\", \"kind\": \"import\", \"number\": 4, \"class\": "
         "\"Class\", \"path\": \"Engine.Package\", \"size\": null}\n"
         "]\n"},
        // nothing matched: 1, an empty array with --json
        {{"Pistol", "Game"}, 1, ""},
        {{"Pistol", "Game", "--json"}, 1, "[]\n"},
        // trouble: 2, and the others still answer, in order
        {{"Rifle_D_2", "Game/A.upk", "missing.upk", "Game/b.upk"}, 2,
         a + "  3  StaticMesh  Weapons.Rifle_D_2  7000\n" +
             b + "  3  StaticMesh  Weapons.Rifle_D_2  7000\n",
         "missing.upk: failed: cannot open package: No such file or directory\n"},
        {{"Rifle_D_2", "Game/Maps/Level.upk", "Game/Maps/Empty"}, 2,
         level + "  3  StaticMesh  Weapons.Rifle_D_2  7000\n",
         native("Game/Maps/Empty") + ": failed: no package in this folder\n"},
        {{"Pistol", "missing.upk"}, 2, "",
         "missing.upk: failed: cannot open package: No such file or directory\n"},
        // usage errors
        {{}, 2, "", "no pattern given"},
        {{"Rifle_D"}, 2, "", "no package given"},
        {{"", "Game"}, 2, "", "the pattern is empty"},
        {{"x", "Game", "--class"}, 2, "", "option '--class' needs a value"},
    };
    for (const FindCase& c : cases) {
        std::vector<std::string> words = c.words;
        for (std::string& w : words)
            if (w.rfind("Game", 0) == 0 || w == "missing.upk") w = native(w);
        const CommandRun r = run(words);
        std::string shown;
        for (const std::string& w : c.words) shown += w + " ";
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

// The pattern stays the pattern where the tool expands file patterns itself (Windows): a
// file named as it, and a '*' among the files, change nothing.
TEST_F(FindCommand, PatternIsNeverAFilePattern) {
    ASSERT_TRUE(writeBytes("Rifle_D", findPackageBytes(FindKind::kPlain)));
    const CommandRun star = run({"*", native("Game/A.upk"), "--class", "Package"});
    EXPECT_EQ(star.status, 0) << star.err;
    EXPECT_EQ(star.out, native("Game/A.upk") + "  1  Package  Weapons  300\n");
    const CommandRun named = run({"Rifle_D", native("Game/A.upk")});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, native("Game/A.upk") + "  2  Texture2D  Weapons.Rifle_D  9000\n" +
                             native("Game/A.upk") + "  4  Texture2D  Rifle_D  12000\n" +
                             native("Game/A.upk") + "  5  Class  Weapons.Rifle_D.Rifle_D  0\n");
}

}  // namespace
