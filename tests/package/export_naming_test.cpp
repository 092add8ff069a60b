// Export naming: which path texts are safe to create, the natural and fallback names of the
// worked example, and the extension's own rules.
#include <gtest/gtest.h>

#include "package/export_naming.h"
#include "package_fixtures.h"

namespace {

// Checks how an export number becomes a path to create on disk. Tables of literal path texts go
// straight to the safety check, while the naming tests build a package in memory, load it with
// loadSpec and pass the loaded tables to nameExport. That call takes export numbers from 1 and
// yields a natural path made of the export's names, a flag saying whether it can be used, and a
// fallback made of the number. The extension links the two: it is cut from the natural path and
// reused in the fallback, even in cases where the natural path itself is unusable.
struct SafeCase {
    const char* text;
    bool safe;
};

class SafePath : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafePath, Classifies) {
    EXPECT_EQ(isSafePathText(GetParam().text), GetParam().safe) << GetParam().text;
}

// The rules hold for each path component. A device name counts up to its first dot, so
// CON.Texture2D fails while CONx passes, and only the digits 1 to 9 make a COM or LPT device,
// which leaves COM10 and LPT0 free. In Latin-1 the bytes 0xB9 and 0xB3 are superscript digits that
// Windows accepts there; 0xB4 is not one. A dot followed by digits alone is reserved as the first
// component only, so a\.8\x is allowed.
INSTANTIATE_TEST_SUITE_P(
    ExportNaming, SafePath,
    ::testing::Values(
        SafeCase{"Env_2\\Materials\\Wood_1.Texture2D", true}, SafeCase{"Wood.Class", true},
        SafeCase{"a b\\c d.e f", true}, SafeCase{".hidden.Class", true},
        SafeCase{"COM10.x", true}, SafeCase{"LPT0.x", true}, SafeCase{"CONSOLE.x", true},
        SafeCase{"x\\CONx.y", true}, SafeCase{"\xE9t\xE9.Class", true},
        SafeCase{"..\\..\\x", false}, SafeCase{"a\\..\\b", false}, SafeCase{"../x", false},
        SafeCase{"\\abs", false}, SafeCase{"/abs", false}, SafeCase{"a\\\\b", false},
        SafeCase{"a\\", false}, SafeCase{"", false}, SafeCase{"C:x", false},
        SafeCase{"a\\b:stream", false}, SafeCase{"a\\.\\b", false}, SafeCase{". .\\b", false},
        SafeCase{"a.\\b", false}, SafeCase{"a \\b", false}, SafeCase{"x.Class ", false},
        SafeCase{"CON.Texture2D", false}, SafeCase{"con", false}, SafeCase{"a\\Nul.b.c", false},
        SafeCase{"LPT1.x", false}, SafeCase{"com9", false}, SafeCase{"aux\\x", false},
        SafeCase{"prn.", false}, SafeCase{"line\nbreak.Class", false},
        SafeCase{"tab\t.Class", false}, SafeCase{"\x1F.Class", false},
        // where fallback files live, and device names Windows also recognises
        SafeCase{".8\\8.Texture2D", false}, SafeCase{".12", false}, SafeCase{"a\\.8\\x", true},
        SafeCase{".8a\\x", true}, SafeCase{"CON .txt", false}, SafeCase{"COM\xB9.x", false},
        SafeCase{"lpt\xB3", false}, SafeCase{"COM\xB4.x", true}));

TEST(ExportNaming, SafeNullTextIsUnsafe) { EXPECT_FALSE(isSafePathText(nullptr)); }

TEST(ExportNaming, WorkedExampleNamesAndFallbacks) {
    UpkInfo info;
    ASSERT_TRUE(loadSpec(workedExample(), &info));
    ExportName name;
    // Export numbers count from 1, so 8 means exportTable[7].
    nameExport(&info, 8, &name);
    EXPECT_EQ(u8(name.natural), "Env_2\\Materials\\Wood_1.Texture2D");
    // Env_2 and its backslash are 6 characters, Materials and its backslash 10, Wood_1 6, the dot
    // 1 and Texture2D 9, together 32 without the terminator.
    EXPECT_EQ(name.naturalLength, 32u);
    EXPECT_TRUE(name.naturalUsable);
    EXPECT_EQ(u8(name.fallbackDirectory), ".8");
    EXPECT_EQ(u8(name.fallback), ".8\\8.Texture2D");
    // Reusing the struct shows that a second call replaces the texts of the first.
    nameExport(&info, 3, &name);
    EXPECT_EQ(u8(name.natural), "Wood.Class");
    EXPECT_EQ(u8(name.fallback), ".3\\3.Class");
}

struct ExtensionCase {
    const char* why;
    std::string ownName, className;
    std::string natural, extension;
    bool usable;
};

class Extension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(Extension, ComesFromTheFileNamePart) {
    const ExtensionCase& c = GetParam();
    PackageSpec spec;
    // The directory name has a dot of its own, so a search for the last dot over the whole path
    // would go wrong as soon as the file name has none.
    spec.names = {{"dir.v2"}, {c.ownName}, {c.className}};
    spec.imports.resize(1);
    // Word 5 of an import is its object name, here the class name at index 2; classRef -1 below
    // refers to this import.
    spec.imports[0].words[5] = 2;
    spec.exports.resize(2);
    spec.exports[1].objectName = 1;
    spec.exports[1].classRef = -1;
    // Outer references count from 1, so this is export 0, which carries the name dir.v2.
    spec.exports[1].outerRef = 1;
    UpkInfo info;
    ASSERT_TRUE(loadSpec(spec, &info));
    ExportName name;
    nameExport(&info, 2, &name);
    EXPECT_EQ(u8(name.natural), c.natural) << c.why;
    EXPECT_EQ(name.naturalUsable, c.usable) << c.why;
    EXPECT_EQ(u8(name.fallback), ".2\\2" + c.extension) << c.why;
}

// A slash separates components just as a backslash does: in Wood.T/x the file name is x, which has
// no dot, so the extension is empty. A colon or control byte in the extension drops it, because it
// would spoil the fallback too. For nul.Tex the fault lies in the stem alone, so .Tex survives and
// gives .2\2.Tex.
INSTANTIATE_TEST_SUITE_P(
    ExportNaming, Extension,
    ::testing::Values(
        ExtensionCase{"plain", "Wood", "Tex", "dir.v2\\Wood.Tex", ".Tex", true},
        ExtensionCase{"the last dot of the file name", "a.b", "Tex", "dir.v2\\a.b.Tex", ".Tex", true},
        ExtensionCase{"a slash in the class", "Wood", "T/x", "dir.v2\\Wood.T/x", "", true},
        ExtensionCase{"a backslash in the own name", "W\\ood", "Tex", "dir.v2\\W\\ood.Tex",
                      ".Tex", true},
        ExtensionCase{"a colon", "Wood", "T:x", "dir.v2\\Wood.T:x", "", false},
        ExtensionCase{"a control byte", "Wood", "T\x01x", "dir.v2\\Wood.T\x01x", "", false},
        ExtensionCase{"a device name", "nul", "Tex", "dir.v2\\nul.Tex", ".Tex", false}));

TEST(ExportNaming, AFallbackThatWouldNotFitLosesItsExtension) {
    // Export 1000: ".1000\1000" is 10 characters, so an extension of 249 fits the 259 and one
    // of 250 does not.
    for (const size_t classLength : {248u, 249u}) {
        // The two names N0 and N1 take indices 0 and 1, so the class name pushed next gets index
        // 2.
        PackageSpec spec = plainSpec(2, 1000);
        spec.names.push_back({std::string(classLength, 'c')});
        spec.imports[0].words[5] = 2;
        spec.exports[999].classRef = -1;
        UpkInfo info;
        ASSERT_TRUE(loadSpec(spec, &info));
        ExportName name;
        nameExport(&info, 1000, &name);
        // The natural name is a two-character name, a dot and the class, 251 or 252 characters, so
        // the limit under test affects the fallback alone.
        EXPECT_TRUE(name.naturalUsable);
        if (classLength == 248) {
            EXPECT_EQ(u8(name.fallback).size(), 259u);   // ".1000\1000" and 249
        } else {
            EXPECT_EQ(u8(name.fallback), ".1000\\1000");
        }
    }
}

TEST(ExportNaming, UnusablePathsStillGetEveryField) {
    PackageSpec spec = plainSpec(2, 2);
    spec.exports[1].outerRef = 2;   // its own outer
    UpkInfo info;
    ASSERT_TRUE(loadSpec(spec, &info));
    ExportName name;
    nameExport(&info, 2, &name);
    EXPECT_FALSE(name.naturalUsable);
    // Only the directory and number are compared; what extension a broken chain leaves is not
    // fixed here.
    EXPECT_EQ(u8(name.fallback).substr(0, 4), ".2\\2");
    nameExport(&info, 3, &name);   // past the table
    EXPECT_FALSE(name.naturalUsable);
    EXPECT_EQ(u8(name.natural), "");
    // With no table entry there is no class to take an extension from, yet the number alone still
    // gives a fallback.
    EXPECT_EQ(u8(name.fallback), ".3\\3");
}

}  // namespace
