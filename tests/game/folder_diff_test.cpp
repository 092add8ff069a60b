// The folder diff and the tree patch through their public calls (kestrune/game.h), on small
// folders of packages made here: the walk's order and depth, the five states (a pair equal
// byte for byte is the same without being parsed), the extract that the tree patch turns
// into NEW byte for byte (in place and to an output folder), a mod folder without its
// package, links, and stops that leave nothing behind.
#include <algorithm>
#include <string>
#include <vector>

#include "kestrune/game.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> data(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + 7 * i + (i >> 3));
    return bytes;
}

// Names 0 Core, 1 Class, 2 Texture2D, 3 Wood, 4 Stone, 5 Env; import 0 the class Texture2D;
// three textures. `seed` varies the data, so that packages of one folder differ.
PackageSpec spec(uint8_t seed) {
    PackageSpec s;
    for (const char* n : {"Core", "Class", "Texture2D", "Wood", "Stone", "Env"})
        s.names.push_back(BuiltName{n});
    BuiltImport texture;
    texture.words[2] = 1;
    texture.words[5] = 2;
    s.imports.push_back(texture);
    for (int32_t name : {3, 4, 5}) {
        BuiltExport e;
        e.objectName = name;
        e.classRef = -1;
        e.data = data(100 + 40 * size_t(name), uint8_t(seed + name));
        s.exports.push_back(e);
    }
    return s;
}

std::vector<uint8_t> package(uint8_t seed) { return buildPackage(spec(seed)).bytes; }

// The same package with export 2's data changed; with `grow` export 3 longer too and a
// name more (a header that differs beyond sizes and offsets).
std::vector<uint8_t> changed(uint8_t seed, bool grow) {
    PackageSpec s = spec(seed);
    s.exports[1].data[5] ^= 0x5A;
    if (grow) {
        s.exports[2].data.resize(s.exports[2].data.size() + 33, 0x11);
        s.names.push_back(BuiltName{"Extra"});
    }
    return buildPackage(s).bytes;
}

void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    const fs::path p = fsPath(path);
    if (p.has_parent_path()) makeDirectories(p.parent_path().string());
    ASSERT_TRUE(writeBytes(path, bytes)) << path;
}

struct Seen {
    std::string path;
    std::string state;
    uint32_t changedExports;
    bool hasDiff;
    std::string modFolder;
    std::string error;
};

struct DiffRun {
    int status = -1;
    kestrune_error err{};
    kestrune_folder_diff_info info{};
    std::vector<Seen> seen;
    size_t stopAfter = SIZE_MAX;
};

int KESTRUNE_PACKAGE_CALL noteEntry(void* context, const kestrune_folder_entry* e) {
    DiffRun& run = *static_cast<DiffRun*>(context);
    run.seen.push_back(Seen{e->relative_path, e->state_name, e->changed_exports, e->diff != nullptr,
                            e->mod_folder ? e->mod_folder : "",
                            e->error ? e->error->message : ""});
    return run.seen.size() >= run.stopAfter ? 1 : 0;
}

DiffRun diffFolders(const std::string& oldDir, const std::string& newDir, uint32_t flags,
                    const char* extract = nullptr, unsigned threads = 1,
                    size_t stopAfter = SIZE_MAX) {
    DiffRun run;
    run.stopAfter = stopAfter;
    run.err.size = sizeof run.err;
    run.info.size = sizeof run.info;
    kestrune_folder_diff_options o{};
    o.size = sizeof o;
    o.flags = flags;
    o.extract = extract;
    o.threads = threads;
    o.on_entry = noteEntry;
    o.context = &run;
    run.status = kestrune_diff_folders(oldDir.c_str(), newDir.c_str(), &o, &run.info, &run.err);
    return run;
}

std::vector<std::string> paths(const std::vector<Seen>& seen) {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.path + " " + s.state);
    return out;
}

struct TreeSeen {
    std::string path;
    int status;
    bool written;
    std::string error;
};

struct TreeRun {
    int status = -1;
    kestrune_error err{};
    kestrune_tree_patch_info info{};
    std::vector<TreeSeen> seen;
    size_t stopAfter = SIZE_MAX;
};

int KESTRUNE_PACKAGE_CALL noteTree(void* context, const kestrune_tree_entry* e) {
    TreeRun& run = *static_cast<TreeRun*>(context);
    run.seen.push_back(TreeSeen{e->relative_path, e->status, e->output != nullptr,
                                e->error ? e->error->message : ""});
    return run.seen.size() >= run.stopAfter ? 1 : 0;
}

TreeRun patchTree(const std::string& game, const std::string& mods, const char* output,
                  unsigned threads = 1, size_t stopAfter = SIZE_MAX) {
    TreeRun run;
    run.stopAfter = stopAfter;
    run.err.size = sizeof run.err;
    run.info.size = sizeof run.info;
    kestrune_tree_patch_options o{};
    o.size = sizeof o;
    o.output_folder = output;
    o.threads = threads;
    o.on_entry = noteTree;
    o.context = &run;
    run.status = kestrune_patch_tree(game.c_str(), mods.c_str(), &o, &run.info, &run.err);
    return run;
}

// Every file and folder below `root`, relative, sorted.
std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> out;
    if (!fs::exists(fsPath(root))) return out;
    for (const auto& e : fs::recursive_directory_iterator(fsPath(root)))
        out.push_back(fs::relative(e.path(), fsPath(root)).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

class FolderDiff : public TempDirTest {};

// The walk: packages known by content, in the order of their relative paths (which is not
// a walk's depth-first order: "Maps.upk" comes before "Maps/x.upk"), subfolders with -r
// only, an unpacked package's directory never searched.
TEST_F(FolderDiff, WalkOrderAndDepth) {
    put("old/b.upk", package(1));
    put("old/A.upk", package(2));
    put("old/Maps/x.upk", package(3));
    put("old/Maps.upk", package(4));
    put("old/Maps b.upk", package(5));
    put("old/Maps/Deep/y.pkg", package(6));
    put("old/notes.txt", {'h', 'i'});
    put("old/Unpacked/.UPKpkginfo", package(7));
    put("old/Unpacked/inner.upk", package(8));
    makeDirectories("new");
    struct Case {
        uint32_t flags;
        std::vector<std::string> expect;
    };
    for (const Case& c : {Case{0, {"A.upk removed", "b.upk removed", "Maps b.upk removed",
                                   "Maps.upk removed"}},
                          Case{KESTRUNE_FOLDERS_RECURSIVE,
                               {"A.upk removed", "b.upk removed", "Maps b.upk removed",
                                "Maps.upk removed", "Maps/Deep/y.pkg removed",
                                "Maps/x.upk removed"}}}) {
        const DiffRun run = diffFolders("old", "new", c.flags);
        EXPECT_EQ(run.status, KESTRUNE_OK) << run.err.message;
        EXPECT_EQ(paths(run.seen), c.expect) << c.flags;
        EXPECT_EQ(run.info.removed, c.expect.size());
    }
}

// Each state once; a damaged pair fails alone, and a pair of identical files is the same
// even when it could not be parsed (the bytes alone decide). Only the changed package gets
// a mod folder.
TEST_F(FolderDiff, FiveStates) {
    std::vector<uint8_t> damaged = package(9);
    damaged.resize(200);   // the summary, then tables cut short
    std::vector<uint8_t> damaged2 = damaged;
    damaged2[40] ^= 1;
    put("old/same.upk", package(1));
    put("new/same.upk", package(1));
    put("old/Sub/grown.upk", package(2));
    put("new/Sub/grown.upk", changed(2, true));
    put("old/removed.upk", package(3));
    put("new/added.upk", package(4));
    put("old/broken.upk", damaged);
    put("new/broken.upk", damaged2);
    put("old/unparsed.upk", damaged);
    put("new/unparsed.upk", damaged);
    for (unsigned threads : {1u, 4u}) {
        // With an extract: a failed pair has no mod folder, and the others' are in place.
        const std::string mods = "mods" + std::to_string(threads);
        const DiffRun run =
            diffFolders("old", "new", KESTRUNE_FOLDERS_RECURSIVE, mods.c_str(), threads);
        ASSERT_EQ(run.status, KESTRUNE_OK) << run.err.message;
        EXPECT_EQ(paths(run.seen),
                  (std::vector<std::string>{"added.upk added", "broken.upk failed",
                                            "removed.upk removed", "same.upk same",
                                            "Sub/grown.upk changed", "unparsed.upk same"}));
        EXPECT_EQ(run.seen[4].changedExports, 2u);
        EXPECT_TRUE(run.seen[4].hasDiff);
        EXPECT_FALSE(run.seen[3].hasDiff);
        EXPECT_NE(run.seen[1].error.find("broken.upk: "), std::string::npos) << run.seen[1].error;
        EXPECT_EQ(run.info.same, 2u);
        EXPECT_EQ(run.info.changed, 1u);
        EXPECT_EQ(run.info.added, 1u);
        EXPECT_EQ(run.info.removed, 1u);
        EXPECT_EQ(run.info.failed, 1u);
        EXPECT_EQ(tree(mods), (std::vector<std::string>{"Sub", "Sub/grown.upk",
                                                         "Sub/grown.upk/.UPKpkginfo",
                                                         "Sub/grown.upk/Env.Texture2D",
                                                         "Sub/grown.upk/Stone.Texture2D"}));
    }
}

// The extract holds one mod folder per changed package, and the tree patch of OLD with it
// gives NEW's packages byte for byte: to an output folder and in place (old ones kept as
// .bak). Added, removed and unreadable packages get no mod folder.
TEST_F(FolderDiff, ExtractThenPatchTreeGivesNew) {
    put("old/Core.upk", package(1));
    put("new/Core.upk", changed(1, false));
    put("old/Maps/Level1.upk", package(2));
    put("new/Maps/Level1.upk", changed(2, true));
    put("old/Maps/Same.upk", package(3));
    put("new/Maps/Same.upk", package(3));
    put("old/Gone.upk", package(4));
    put("new/Maps/New.upk", package(5));
    const DiffRun diff =
        diffFolders("old", "new", KESTRUNE_FOLDERS_RECURSIVE, "mods", 3);
    ASSERT_EQ(diff.status, KESTRUNE_OK) << diff.err.message;
    EXPECT_EQ(tree("mods"), (std::vector<std::string>{
                                "Core.upk", "Core.upk/Stone.Texture2D", "Maps",
                                "Maps/Level1.upk", "Maps/Level1.upk/.UPKpkginfo",
                                "Maps/Level1.upk/Env.Texture2D", "Maps/Level1.upk/Stone.Texture2D"}));
    for (const Seen& s : diff.seen)
        EXPECT_EQ(s.modFolder.empty(), s.state != "changed") << s.path;
    EXPECT_EQ(diff.seen[0].modFolder, u8(dir.join(native("mods/Core.upk"))));

    const TreeRun out = patchTree("old", "mods", "out/v2");
    ASSERT_EQ(out.status, KESTRUNE_OK) << out.err.message;
    ASSERT_EQ(out.seen.size(), 2u);
    EXPECT_EQ(out.seen[0].path, "Core.upk");
    EXPECT_EQ(out.seen[1].path, "Maps/Level1.upk");
    EXPECT_EQ(out.info.patched, 2u);
    EXPECT_EQ(readBytes("out/v2/Core.upk"), readBytes("new/Core.upk"));
    EXPECT_EQ(readBytes("out/v2/Maps/Level1.upk"), readBytes("new/Maps/Level1.upk"));
    EXPECT_EQ(tree("out/v2"), (std::vector<std::string>{"Core.upk", "Maps", "Maps/Level1.upk"}));

    fs::copy(fsPath("old"), fsPath("game"), fs::copy_options::recursive);
    const TreeRun inPlace = patchTree("game", "mods", nullptr, 2);
    ASSERT_EQ(inPlace.status, KESTRUNE_OK) << inPlace.err.message;
    EXPECT_EQ(readBytes("game/Maps/Level1.upk"), readBytes("new/Maps/Level1.upk"));
    EXPECT_EQ(readBytes("game/Maps/Level1.upk.bak"), readBytes("old/Maps/Level1.upk"));
    EXPECT_EQ(readBytes("game/Core.upk"), readBytes("new/Core.upk"));
}

// A compressed NEW: the patch writes uncompressed packages, so the round trip gives NEW's
// uncompressed form byte for byte.
TEST_F(FolderDiff, CompressedNewGivesItsUncompressedForm) {
    PackageSpec s = spec(2);
    s.exports[1].data[5] ^= 0x5A;
    CompressOptions c;
    c.blockSize = 256;
    c.chunkSize = 512;
    const CompressedPackage compressed = compressPackage(buildPackage(s), c);
    put("old/Level1.upk", package(2));
    put("new/Level1.upk", compressed.bytes);
    ASSERT_EQ(diffFolders("old", "new", 0, "mods").status, KESTRUNE_OK);
    ASSERT_EQ(patchTree("old", "mods", "out").status, KESTRUNE_OK);
    EXPECT_EQ(readBytes("out/Level1.upk"), compressed.plain);
}

// A mod folder without its package is an entry naming it; the others proceed; files beside
// the mod folders belong to none and are left alone.
TEST_F(FolderDiff, ModFolderWithoutItsPackage) {
    put("game/Maps/Level1.upk", package(2));
    put("new/Maps/Level1.upk", changed(2, false));
    ASSERT_EQ(diffFolders("game", "new", KESTRUNE_FOLDERS_RECURSIVE, "mods").status, KESTRUNE_OK);
    makeDirectories("mods/Maps/Gone.upk");
    put("mods/Maps/Gone.upk/Env.Texture2D", data(10, 1));
    makeDirectories("mods/Nowhere/Deep.upk");
    put("mods/README.txt", {'x'});
    const TreeRun run = patchTree("game", "mods", "out");
    ASSERT_EQ(run.status, KESTRUNE_OK) << run.err.message;
    ASSERT_EQ(run.seen.size(), 3u);
    EXPECT_EQ(run.seen[0].path, "Maps/Gone.upk");
    EXPECT_EQ(run.seen[0].status, KESTRUNE_E_INPUT);
    EXPECT_FALSE(run.seen[0].written);
    EXPECT_NE(run.seen[0].error.find("Gone.upk"), std::string::npos) << run.seen[0].error;
    EXPECT_EQ(run.seen[1].path, "Maps/Level1.upk");
    EXPECT_EQ(run.seen[1].status, KESTRUNE_OK);
    EXPECT_EQ(run.seen[2].path, "Nowhere");
    EXPECT_EQ(run.seen[2].status, KESTRUNE_E_INPUT);
    EXPECT_EQ(run.info.patched, 1u);
    EXPECT_EQ(run.info.failed, 2u);
    EXPECT_EQ(tree("out"), (std::vector<std::string>{"Maps", "Maps/Level1.upk"}));
}

// Failures before any entry, and stops through the callback: the extract is whole or
// absent, with nothing beside it; a stopped tree patch writes nothing past the entry that
// stopped it.
TEST_F(FolderDiff, RefusalsAndStopsLeaveNothing) {
    for (int i = 0; i < 6; ++i) {
        put("old/P" + std::to_string(i) + ".upk", package(uint8_t(i)));
        put("new/P" + std::to_string(i) + ".upk", changed(uint8_t(i), i % 2 == 0));
    }
    put("taken/file", {'x'});
    DiffRun refused = diffFolders("old", "new", 0, "taken");
    EXPECT_EQ(refused.status, KESTRUNE_E_OUTPUT);
    EXPECT_TRUE(refused.seen.empty());
    refused = diffFolders("old", "missing", 0);
    EXPECT_EQ(refused.status, KESTRUNE_E_OPEN);
    EXPECT_EQ(std::string(refused.err.message), "missing: cannot read this folder");

    EXPECT_EQ(kestrune_diff_folders(nullptr, "new", nullptr, nullptr, nullptr), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_patch_tree("old", nullptr, nullptr, nullptr, nullptr), KESTRUNE_E_ARGUMENT);

    const std::vector<std::string> before = tree(".");
    for (unsigned threads : {1u, 4u}) {
        const DiffRun stopped = diffFolders("old", "new", 0, "out/mods", threads, 2);
        EXPECT_EQ(stopped.status, KESTRUNE_E_CANCELLED);
        EXPECT_EQ(stopped.seen.size(), 2u);
        EXPECT_EQ(tree("."), before) << threads;
    }
    ASSERT_EQ(diffFolders("old", "new", 0, "mods", 4).status, KESTRUNE_OK);
    const TreeRun stopped = patchTree("old", "mods", "patched", 1, 2);
    EXPECT_EQ(stopped.status, KESTRUNE_E_CANCELLED);
    EXPECT_EQ(tree("patched"), (std::vector<std::string>{"P0.upk", "P1.upk"}));
    EXPECT_EQ(tree("old").size(), 6u);   // in place nothing was asked
}

#ifndef _WIN32
// Links: a linked folder of the mod tree is not followed, and no package is written
// through a linked level of the output folder, nor through a name the library would read
// as two levels.
TEST_F(FolderDiff, NothingIsWrittenElsewhere) {
    put("game/Maps/Level1.upk", package(2));
    put("new/Maps/Level1.upk", changed(2, false));
    ASSERT_EQ(diffFolders("game", "new", KESTRUNE_FOLDERS_RECURSIVE, "real").status, KESTRUNE_OK);
    makeDirectories("mods");
    fs::create_directory_symlink(fs::absolute(fsPath("real/Maps")), fsPath("mods/Maps"));
    TreeRun run = patchTree("game", "mods", "out");
    EXPECT_EQ(run.status, KESTRUNE_OK);
    EXPECT_TRUE(run.seen.empty());

    makeDirectories("elsewhere");
    makeDirectories("out2");
    fs::create_directory_symlink(fs::absolute(fsPath("elsewhere")), fsPath("out2/Maps"));
    run = patchTree("game", "real", "out2");
    ASSERT_EQ(run.seen.size(), 1u);
    EXPECT_EQ(run.seen[0].status, KESTRUNE_E_OUTPUT);
    EXPECT_TRUE(tree("elsewhere").empty());

    // A linked folder of the game folder is read through, never written through.
    makeDirectories("game2");
    fs::create_directory_symlink(fs::absolute(fsPath("game/Maps")), fsPath("game2/Maps"));
    run = patchTree("game2", "real", "out3");
    ASSERT_EQ(run.seen.size(), 1u);
    EXPECT_EQ(run.seen[0].status, KESTRUNE_OK) << run.seen[0].error;
    run = patchTree("game2", "real", nullptr);
    ASSERT_EQ(run.seen.size(), 1u);
    EXPECT_EQ(run.seen[0].status, KESTRUNE_E_OUTPUT);
    EXPECT_EQ(tree("game"), (std::vector<std::string>{"Maps", "Maps/Level1.upk"}));

    // A name holding a '\\', which the library reads as a separator: "..\\Outside.upk" would
    // be the package beside the game folder, and its mod folder deep/Outside.upk.
    put("Outside.upk", package(2));
    const fs::path literal = fs::path("deep/mods2") / "..\\Outside.upk";   // one level
    for (const fs::path& mod : {literal, fs::path("deep/Outside.upk")}) {
        fs::create_directories(mod);
        fs::copy(fsPath("real/Maps/Level1.upk"), mod, fs::copy_options::recursive);
    }
    run = patchTree("game", "deep/mods2", nullptr);
    ASSERT_EQ(run.seen.size(), 1u);
    EXPECT_EQ(run.seen[0].status, KESTRUNE_E_INPUT);
    EXPECT_EQ(readBytes("Outside.upk"), package(2));
    EXPECT_FALSE(fileExists("Outside.upk.bak"));
}
#endif

}  // namespace
