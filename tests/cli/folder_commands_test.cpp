// kestrune diff on two folders and kestrune patch -r, run in this process on small folders
// made here: the lines and exit statuses, the JSON (its export changes in the very words of
// the package diff's), and the extract that patch -r turns into NEW.
#include <string>
#include <vector>

#include "cli/command_run.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

// Each call is one command line without the program's name, run in this process, so status, out
// and err come back together and relative paths such as old/Core.upk start at the test's own
// folder.
CommandRun run(const std::vector<std::string>& words) { return runTool(words); }

// Names Core, Class, Texture2D, Wood, Stone; import 0 the class Texture2D; exports Wood and
// Stone. `edit` changes a byte of Stone's data.
std::vector<uint8_t> package(uint8_t seed, bool edit = false) {
    PackageSpec s;
    for (const char* n : {"Core", "Class", "Texture2D", "Wood", "Stone"})
        s.names.push_back(BuiltName{n});
    BuiltImport texture;
    texture.words[2] = 1;
    texture.words[5] = 2;
    s.imports.push_back(texture);
    // The values 3 and 4 are indices into the names above, Wood and Stone. The class reference -1
    // means import 0, which makes both exports Texture2D and gives the extracted file its
    // .Texture2D ending.
    for (int32_t name : {3, 4}) {
        BuiltExport e;
        e.objectName = name;
        e.classRef = -1;
        // Seed and name both shift the bytes, so no two exports within a package hold the same
        // data: with seed 1 Wood starts at 1 + 9 = 10 and Stone at 1 + 12 = 13.
        for (int i = 0; i < 90; ++i) e.data.push_back(uint8_t(seed + name * 3 + i));
        s.exports.push_back(e);
    }
    // One bit changes and the size stays 90, so the tables stay equal and the diff has exactly one
    // export to count. With seed 2, byte 7 goes from 2 + 12 + 7 = 21 (0x15) to 0x55.
    if (edit) s.exports[1].data[7] ^= 0x40;
    return buildPackage(s).bytes;
}

// Returns void because ASSERT_TRUE needs that. A failed write ends only this helper, not the
// function that called it.
void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    makeDirectories(std::filesystem::path(fsPath(path)).parent_path().string());
    ASSERT_TRUE(writeBytes(path, bytes));
}

class FolderCommands : public TempDirTest {
protected:
    // One package for each of three states: Core.upk is the same on both sides, Maps/Level1.upk
    // differs in Stone, and Gone.upk is only in old. The counts in the tests below rest on this
    // set, so a package added here changes their totals.
    void SetUp() override {
        put("old/Core.upk", package(1));
        put("new/Core.upk", package(1));
        put("old/Maps/Level1.upk", package(2));
        put("new/Maps/Level1.upk", package(2, true));
        put("old/Gone.upk", package(3));
    }
};

TEST_F(FolderCommands, LinesAndExitStatuses) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string errHas;
    };
    // Status 0 means no difference, 1 a difference and 2 trouble. Without -r only the top level is
    // compared, so the changed Level1.upk goes unmentioned until -r is given or the two Maps
    // folders are named themselves; its path is then relative to the folders named.
    const std::vector<Case> cases = {
        {{"diff", "old", "new"}, 1,
         "same     Core.upk\nremoved  Gone.upk\n1 same, 0 changed, 0 added, 1 removed, 0 failed\n",
         ""},
        {{"diff", "old", "new", "-r"}, 1,
         "same     Core.upk\nremoved  Gone.upk\nchanged  Maps/Level1.upk  (1 export)\n"
         "1 same, 1 changed, 0 added, 1 removed, 0 failed\n",
         ""},
        {{"diff", "old/Maps", "new/Maps"}, 1,
         "changed  Level1.upk  (1 export)\n0 same, 1 changed, 0 added, 0 removed, 0 failed\n", ""},
        {{"diff", "new", "new", "-r", "-j", "3"}, 0,
         "same     Core.upk\nsame     Maps/Level1.upk\n"
         "2 same, 0 changed, 0 added, 0 removed, 0 failed\n",
         ""},
        {{"diff", "old", "new/Core.upk"}, 2, "", "old: failed: cannot open package: it is a folder"},
        {{"diff", "old/Core.upk", "new/Core.upk", "-r"}, 2, "", "-r is for two folders"},
    };
    for (const Case& c : cases) {
        const CommandRun r = run(c.words);
        EXPECT_EQ(r.status, c.status) << c.words[1] << " " << c.words[2] << r.err;
        EXPECT_EQ(r.out, c.out) << c.words[1];
        // Standard output must match in full, while stderr only has to contain the expected words.
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
    // A package that cannot be compared: its line, the reason on stderr, status 2.
    std::vector<uint8_t> cut = package(4);
    // The two exports alone hold 2 * 90 = 180 bytes, so a file of 150 cannot be a whole package.
    cut.resize(150);
    put("old/Broken.upk", cut);
    // The two cut files must differ, or they would be plain copies of each other.
    cut[100] ^= 1;
    put("new/Broken.upk", cut);
    const CommandRun r = run({"diff", "old", "new"});
    // Gone.upk is still missing from new, which alone would give 1; the failure outranks it.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("failed   Broken.upk\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kestrune: " + native("old/Broken.upk") + ": "), std::string::npos)
        << r.err;
}

// Each package's export changes are the package diff's own JSON lines.
TEST_F(FolderCommands, JsonCarriesThePackageDiffsExports) {
    const CommandRun folders = run({"diff", "old", "new", "-r", "--json"});
    ASSERT_EQ(folders.status, 1) << folders.err;
    const CommandRun one = run({"diff", "old/Maps/Level1.upk", "new/Maps/Level1.upk", "--json"});
    const size_t at = one.out.find("{\"index\": ");
    ASSERT_NE(at, std::string::npos) << one.out;
    // Cuts out one record, from its opening brace to the first closing one. This works because a
    // record has no braces nested in it: with the start at 100 and the brace at 190, the length is
    // 190 + 1 - 100 = 91.
    const std::string exportRecord = one.out.substr(at, one.out.find('}', at) + 1 - at);
    EXPECT_NE(folders.out.find("{\"path\": \"Maps/Level1.upk\", \"state\": \"changed\", "
                               "\"changedExports\": 1, \"exports\": [\n      " +
                               exportRecord + "\n    ]}"),
              std::string::npos)
        << folders.out;
    // A removed package has nothing to compare with, so its export list is empty and it has no
    // changedExports.
    EXPECT_NE(folders.out.find("{\"path\": \"Gone.upk\", \"state\": \"removed\", \"exports\": []}"),
              std::string::npos);
    EXPECT_NE(folders.out.find("\"same\": 1, \"changed\": 1, \"added\": 0, \"removed\": 1, "
                               "\"failed\": 0\n}\n"),
              std::string::npos)
        << folders.out;
}

TEST_F(FolderCommands, ExtractThenPatchTree) {
    // The steps build on each other: this diff writes mods, and both patches below read it. Only
    // the changed package gets a mod folder, since Core.upk is the same and Gone.upk has no new
    // side, hence the count of 1.
    CommandRun r = run({"diff", "old", "new", "-r", "--extract", "mods"});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("1 mod folder written to "), std::string::npos) << r.err;
    EXPECT_TRUE(fileExists("mods/Maps/Level1.upk/Stone.Texture2D"));

    r = run({"patch", "-r", "old", "mods", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line opens with the package's path relative to old, with '/' on every system, while the
    // output path after the arrow uses the system's own separator.
    EXPECT_EQ(r.out.substr(0, r.out.find(':')), "Maps/Level1.upk") << r.out;
    EXPECT_NE(r.out.find("1 of 2 exports -> " + native("out/Maps/Level1.upk")), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 patched, 0 failed\n"), std::string::npos);
    EXPECT_EQ(readBytes("out/Maps/Level1.upk"), readBytes("new/Maps/Level1.upk"));

    // A mod folder without its package: named, the others still patched, status 1.
    makeDirectories("mods/Maps/Missing.upk");
    // A fresh output folder, so that the file checked below can only come from this run and not
    // from the one before.
    r = run({"patch", "-r", "old", "mods", "-o", "out2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(native("mods/Maps/Missing.upk") + ": a mod folder without its package"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readBytes("out2/Maps/Level1.upk"), readBytes("new/Maps/Level1.upk"));
    EXPECT_NE(r.out.find("1 patched, 1 failed\n"), std::string::npos) << r.out;
}

}  // namespace
