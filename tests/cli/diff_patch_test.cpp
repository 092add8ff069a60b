// kestrune diff and kestrune patch, run in this process on small packages made here: what
// the diff reports for each kind of change, that the mod it extracts patches OLD into NEW
// byte for byte (header changes included), and the patch's refusals and backups.
#include <algorithm>

#include "cli/command_run.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

namespace fs = std::filesystem;

CommandRun run(const std::vector<std::string>& words) { return runTool(words); }

std::vector<uint8_t> data(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + 11 * i + (i >> 4));
    return bytes;
}

// Names 0 Core, 1 Class, 2 Texture2D, 3 Wood, 4 Env, 5 Stone, 6 CON, 7 Extra; import 0 is
// the class Texture2D. Exports: Env.Class, Env/Wood.Texture2D, Stone.Texture2D, then two
// under fallback names: CON (a device name) and a second Env/Wood (taken).
PackageSpec oldSpec() {
    PackageSpec spec;
    for (const char* n : {"Core", "Class", "Texture2D", "Wood", "Env", "Stone", "CON", "Extra"})
        spec.names.push_back(BuiltName{n});
    BuiltImport texture;
    texture.words[2] = 1;
    texture.words[5] = 2;
    spec.imports.push_back(texture);
    auto add = [&](int32_t name, int32_t classRef, int32_t outer, size_t size) {
        BuiltExport e;
        e.objectName = name;
        e.classRef = classRef;
        e.outerRef = outer;
        e.data = data(size, uint8_t(spec.exports.size() * 40 + 3));
        spec.exports.push_back(e);
    };
    add(4, 0, 0, 50);
    add(3, -1, 1, 300);
    add(5, -1, 0, 120);
    add(6, -1, 0, 64);
    add(3, -1, 1, 90);
    spec.gapBeforeData = 8;
    return spec;
}

struct EditCase {
    const char* why;
    void (*edit)(PackageSpec*);
    std::vector<std::string> lines;   // expected in the diff's text output, in order
    bool packageInfo;                 // the mod carries NEW's .UPKpkginfo
};

const EditCase kEdits[] = {
    {"grow, shrink, empty, and exports under fallback names",
     [](PackageSpec* s) {
         s->exports[1].data = data(700, 9);
         s->exports[2].data.resize(7);
         s->exports[3].data.clear();
         s->exports[4].data = data(91, 1);
     },
     {"data     Env/Wood.Texture2D  300 -> 700", "data     Stone.Texture2D  120 -> 7",
      "data     .4/4.Texture2D  64 -> 0", "data     .5/5.Texture2D  90 -> 91"},
     false},
    {"an export renamed",
     [](PackageSpec* s) { s->exports[2].objectName = 7; },
     {"renamed  Extra.Texture2D  120 -> 120  (was Stone.Texture2D)"}, true},
    {"an export added",
     [](PackageSpec* s) {
         BuiltExport e;
         e.objectName = 7;
         e.data = data(33, 5);
         s->exports.push_back(e);
     },
     {"header   exportCount  5 -> 6", "header   dependsOffset  635 -> 707",   // a record more
      "header   generationExportCount  5 -> 6", "added    Extra.Class  33"},
     true},
    {"an export removed", [](PackageSpec* s) { s->exports.pop_back(); },
     {"header   exportCount  5 -> 4", "header   dependsOffset  635 -> 563",
      "header   generationExportCount  5 -> 4", "removed  .5/5.Texture2D  90"},
     true},
    {"a name added and the flags changed",
     [](PackageSpec* s) {
         s->names.push_back(BuiltName{"Brand"});
         s->packageFlags = 8;
     },
     {"header   packageFlags  0x0 -> 0x8", "header   nameCount  8 -> 9",
      // the tables behind the names move by the new entry's 18 bytes
      "header   exportOffset  275 -> 293", "header   importOffset  247 -> 265",
      "header   dependsOffset  635 -> 653", "header   generationNameCount  8 -> 9",
      "name     added    8  Brand"},
     true},
};

class DiffPatch : public TempDirTest {};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(fsPath(root)))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), fsPath(root)).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(DiffPatch, TheExtractedModPatchesOldIntoNew) {
    const std::vector<uint8_t> old = buildPackage(oldSpec()).bytes;
    ASSERT_TRUE(writeBytes(std::string("old.upk"), old));
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.why);
        PackageSpec edited = oldSpec();
        c.edit(&edited);
        const std::vector<uint8_t> expected = buildPackage(edited).bytes;
        ASSERT_TRUE(writeBytes(std::string("new.upk"), expected));
        fs::remove_all("mod");
        fs::remove("patched.upk");

        CommandRun diff = run({"diff", "old.upk", "new.upk", "--extract", "mod"});
        EXPECT_EQ(diff.status, 1) << diff.err;
        EXPECT_EQ(lines(diff.out), c.lines) << diff.out;
        const std::vector<std::string> mod = filesBelow("mod");
        EXPECT_EQ(std::count(mod.begin(), mod.end(), ".UPKpkginfo"), c.packageInfo ? 1 : 0);

        CommandRun patch = run({"patch", "old.upk", "mod", "-o", "patched.upk", "-q"});
        ASSERT_EQ(patch.status, 0) << patch.err;
        EXPECT_EQ(patch.out, "");
        EXPECT_EQ(readBytes(std::string("patched.upk")), expected);
        EXPECT_EQ(run({"diff", "new.upk", "patched.upk"}).status, 0);
    }
    EXPECT_EQ(readBytes(std::string("old.upk")), old);
}

// A byte that no table covers (between the export table and the data) differs: only the
// package info file can carry it.
TEST_F(DiffPatch, BytesOutsideTheTablesTravelInThePackageInfoFile) {
    const BuiltPackage built = buildPackage(oldSpec());
    ASSERT_TRUE(writeBytes(std::string("old.upk"), built.bytes));
    std::vector<uint8_t> changed = built.bytes;
    changed[built.dataOffset - 3] ^= 0xFF;
    ASSERT_TRUE(writeBytes(std::string("new.upk"), changed));
    const CommandRun diff = run({"diff", "old.upk", "new.upk", "--extract", "mod"});
    EXPECT_EQ(diff.status, 1);
    char expected[80];
    std::snprintf(expected, sizeof expected, "header   byte %u (outside the tables)  0x%x -> 0x%x\n",
                  built.dataOffset - 3, built.bytes[built.dataOffset - 3],
                  changed[built.dataOffset - 3]);
    EXPECT_EQ(diff.out, expected);
    EXPECT_EQ(filesBelow("mod"), std::vector<std::string>({".UPKpkginfo"}));
    ASSERT_EQ(run({"patch", "old.upk", "mod", "-o", "patched.upk"}).status, 0);
    EXPECT_EQ(readBytes(std::string("patched.upk")), changed);
}

TEST_F(DiffPatch, JsonListsOnlyTheChangedExports) {
    ASSERT_TRUE(writeBytes(std::string("old.upk"), buildPackage(oldSpec()).bytes));
    PackageSpec edited = oldSpec();
    edited.exports[3].data = data(65, 2);
    ASSERT_TRUE(writeBytes(std::string("new.upk"), buildPackage(edited).bytes));
    CommandRun diff = run({"diff", "old.upk", "new.upk", "--json"});
    EXPECT_EQ(diff.status, 1);
    EXPECT_NE(diff.out.find("\"same\": false,\n  \"header\": [],\n  \"names\": [],\n"
                            "  \"imports\": [],\n  \"exports\": [\n    {\"index\": 4, \"path\": "
                            "\".4/4.Texture2D\", \"change\": \"data\", \"oldSize\": 64, "
                            "\"newSize\": 65}\n  ]\n}\n"),
              std::string::npos)
        << diff.out;

    diff = run({"diff", "old.upk", "old.upk", "--json"});
    EXPECT_EQ(diff.status, 0);
    EXPECT_NE(diff.out.find("\"same\": true,"), std::string::npos) << diff.out;
    EXPECT_EQ(run({"diff", "old.upk", "old.upk"}).out, "");
    const CommandRun missing = run({"diff", "old.upk", "nothing.upk"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nothing.upk: failed: cannot open package: No such file or directory\n"), std::string::npos) << missing.err;
}

TEST_F(DiffPatch, FilesMatchingNoExportStopThePatch) {
    const std::vector<uint8_t> old = buildPackage(oldSpec()).bytes;
    ASSERT_TRUE(writeBytes(std::string("old.upk"), old));
    ASSERT_TRUE(makeDirectories("mod/Env"));
    ASSERT_TRUE(writeBytes(std::string("mod/Env/Wood.Texture2D"), data(5, 1)));   // matches
    ASSERT_TRUE(writeBytes(std::string("mod/Env/Wod.Texture2D"), data(5, 1)));    // a typo
    ASSERT_TRUE(writeBytes(std::string("mod/Stone.Texture"), data(5, 1)));
    ASSERT_TRUE(writeBytes(std::string("mod/NameTable.Log"), data(5, 1)));        // may stay
    const CommandRun patch = run({"patch", "old.upk", "mod"});
    EXPECT_EQ(patch.status, 1);
    EXPECT_NE(patch.err.find("2 files of the mod match no export"), std::string::npos)
        << patch.err;
    EXPECT_NE(patch.err.find("Wod.Texture2D"), std::string::npos);
    EXPECT_NE(patch.err.find("Stone.Texture\n"), std::string::npos);
    EXPECT_EQ(readBytes(std::string("old.upk")), old);
    EXPECT_EQ(filesBelow("."), std::vector<std::string>({"mod/Env/Wod.Texture2D",
                                                         "mod/Env/Wood.Texture2D",
                                                         "mod/NameTable.Log",
                                                         "mod/Stone.Texture", "old.upk"}));
}

TEST_F(DiffPatch, WithoutOutputThePackageIsReplacedAndKeptOnce) {
    const std::vector<uint8_t> old = buildPackage(oldSpec()).bytes;
    ASSERT_TRUE(writeBytes(std::string("pkg.upk"), old));
    ASSERT_TRUE(makeDirectories("mod/Env"));
    ASSERT_TRUE(writeBytes(std::string("mod/Env/Wood.Texture2D"), data(5, 1)));
    PackageSpec edited = oldSpec();
    edited.exports[1].data = data(5, 1);
    const std::vector<uint8_t> expected = buildPackage(edited).bytes;

    CommandRun patch = run({"patch", "pkg.upk", "mod"});
    ASSERT_EQ(patch.status, 0) << patch.err;
    EXPECT_NE(patch.out.find("pkg.upk: 1 of 5 exports from mod -> "), std::string::npos)
        << patch.out;
    EXPECT_NE(patch.out.find(", the old one kept as "), std::string::npos) << patch.out;
    EXPECT_EQ(readBytes(std::string("pkg.upk")), expected);
    EXPECT_EQ(readBytes(std::string("pkg.upk.bak")), old);

    // A second patch replaces the package again; the first backup stays.
    ASSERT_TRUE(writeBytes(std::string("mod/Env/Wood.Texture2D"), data(6, 1)));
    patch = run({"patch", "pkg.upk", "mod", "-v"});
    ASSERT_EQ(patch.status, 0) << patch.err;
    EXPECT_NE(patch.out.find("  export 2 <- Env"), std::string::npos) << patch.out;
    EXPECT_EQ(readBytes(std::string("pkg.upk.bak")), old);
    edited.exports[1].data = data(6, 1);
    EXPECT_EQ(readBytes(std::string("pkg.upk")), buildPackage(edited).bytes);
    EXPECT_EQ(filesBelow("."), std::vector<std::string>({"mod/Env/Wood.Texture2D", "pkg.upk",
                                                         "pkg.upk.bak"}));
}

// Which export a mod's file belongs to, by the repack's lookup over the unpacked tree: the
// fallback name (always tried first), then the natural name where the unpack used it. The
// same for a package whose names hold a '.' (there every export is named to find them).
TEST_F(DiffPatch, EachFileOfTheModFindsItsExport) {
    PackageSpec spec = oldSpec();   // names 8 Alt; exports 6 Alt.Class, 7 Alt/Wood.Texture2D
    spec.names.push_back(BuiltName{"Alt"});   // and 8 Stone_1.Texture2D (Stone, number 2)
    auto add = [&](int32_t name, int32_t number, int32_t classRef, int32_t outer) {
        BuiltExport e;
        e.objectName = name;
        e.nameNumber = number;
        e.classRef = classRef;
        e.outerRef = outer;
        e.data = data(20, uint8_t(spec.exports.size() * 40 + 3));
        spec.exports.push_back(e);
    };
    add(8, 0, 0, 0);
    add(3, 0, -1, 6);
    add(5, 2, -1, 0);
    struct Case {
        const char* file;
        uint32_t exportNumber;   // 0: it matches none
    };
    const Case cases[] = {
        {"Env/Wood.Texture2D", 2},   // natural
        {"Alt/Wood.Texture2D", 7},   // the same object name under another outer
        {"Stone_1.Texture2D", 8},    // the name number in the name
        {".5/5.Texture2D", 5},       // fallback: the second Env/Wood
        {".4/4.Texture2D", 4},       // fallback: CON
        {".2/2.Texture2D", 2},       // the fallback name serves every export
        {"Env/wood.Texture2D", 0},   // letter case (the Windows build ignores it)
        {"Wood.Texture2D", 0},       // its outer left out
        {".5/5.Texture", 0},         // another extension
        {".9/9.Texture2D", 0},       // no export 9
#ifndef _WIN32
        {"CON.Texture2D", 0},        // a device name is never a natural name (nor a file there)
#endif
        {"Alt/Wood_0.Texture2D", 0},
    };
    PackageSpec dotted = spec;
    dotted.names.push_back(BuiltName{"Not.Used"});
    for (const PackageSpec& package : {spec, dotted}) {
        ASSERT_TRUE(writeBytes(std::string("old.upk"), buildPackage(package).bytes));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            fs::remove_all(fsPath(std::string("mod")));
            fs::remove(fsPath(std::string("patched.upk")));
            const std::string file = std::string("mod/") + c.file;
            ASSERT_TRUE(makeDirectories(file.substr(0, file.rfind('/'))));
            ASSERT_TRUE(writeBytes(file, data(7, 99)));
            uint32_t expected = c.exportNumber;
#ifdef _WIN32
            if (std::string(c.file) == "Env/wood.Texture2D") expected = 2;
#endif
            const CommandRun patch = run({"patch", "old.upk", "mod", "-o", "patched.upk", "-v"});
            if (expected == 0) {
                EXPECT_EQ(patch.status, 1);
                EXPECT_NE(patch.err.find("1 file of the mod matches no export"), std::string::npos)
                    << patch.err;
                continue;
            }
            ASSERT_EQ(patch.status, 0) << patch.err;
            EXPECT_NE(patch.out.find("  export " + std::to_string(expected) + " <- "),
                      std::string::npos) << patch.out;
            PackageSpec edited = package;
            edited.exports[expected - 1].data = data(7, 99);
            EXPECT_EQ(readBytes(std::string("patched.upk")), buildPackage(edited).bytes);
        }
    }
}

}  // namespace
