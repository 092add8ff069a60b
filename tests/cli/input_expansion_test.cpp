// Patterns, folders and -r: what each input stands for, in which order, and what is skipped.
// Patterns are expanded here on every system (the tool does it on Windows only, where the
// shell does not).
#include "cli/input_expansion.h"

#include "cli/cli_text.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

TEST(MatchesPattern, StarQuestionMarkAndLetterCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // A pattern has to cover the whole name, which is why *.upk refuses Level1.upk.bak. A '?'
    // takes exactly one character and a '*' any number, none included: in L*1* the first star
    // takes "evel" and the second ".upk", while Level fails for want of a 1. Wildcards are special
    // in the pattern only, so a name that is itself a star is an ordinary character to '?'.
    const Case cases[] = {
        {"Level1.upk", "*.upk", true},     {"Level1.UPK", "*.upk", true},
        {"Level1.upk.bak", "*.upk", false}, {"a.upk", "?.upk", true},
        {"ab.upk", "?.upk", false},         {"Level1.upk", "L*1*", true},
        {"Level", "L*1*", false},           {"x", "*", true},
        {"", "*", true},                    {"aXbXc", "a*b*c", true},
        {"aXbXd", "a*b*c", false},          {"*", "?", true},
        {"\xc9t\xe9", "\xe9T\xc9", true},   // Latin-1 letters fold as well
    };
    for (const Case& c : cases) {
        KString name, pattern;
        // The cast to uint8_t comes first because char may be signed: the byte 0xC9 would
        // otherwise widen as a negative number and no longer be the letter U+00C9.
        for (const char* p = c.name; *p; ++p) name.push_back(kchar(uint8_t(*p)));
        for (const char* p = c.pattern; *p; ++p) pattern.push_back(kchar(uint8_t(*p)));
        EXPECT_EQ(matchesPattern(name, pattern), c.match) << c.name << " ~ " << c.pattern;
    }
}

class ExpandInputs : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeDirectories("CookedPC/Maps/INT"));
        ASSERT_TRUE(makeDirectories("CookedPC/Unpacked/Env"));
        // Every package file below gets these same bytes, so the tests turn on names and places
        // alone. Text has no extension and is still found by a folder search, which shows that the
        // search looks at content; A.UPK covers an upper-case extension.
        const std::vector<uint8_t> package = buildPackage(randomPackageSpec(2)).bytes;
        for (const char* name : {"CookedPC/b.upk", "CookedPC/A.UPK", "CookedPC/Maps/Level1.upk",
                                 "CookedPC/Maps/INT/Text", "CookedPC/Unpacked/Env/Copy.upk"})
            ASSERT_TRUE(writeBytes(name, package)) << name;
        ASSERT_TRUE(writeText("CookedPC/notes.txt", "text"));
        // Only two bytes long: a folder search counts this file as skipped, yet a pattern that
        // matches it still lists it.
        ASSERT_TRUE(writeText("CookedPC/Maps/short", "\xc1\x83"));
        // An unpacked package: its header file begins with the tag, and it is not searched.
        ASSERT_TRUE(writeBytes("CookedPC/Unpacked/.UPKpkginfo", package));
    }

    // Runs one expansion with fresh options and a fresh list, so skipped counts from zero on each
    // call. The arguments are written with '/' and turned into the system's separator first, as
    // the expected labels are.
    InputList expand(std::initializer_list<const char*> args, InputSearch search, bool recursive) {
        std::vector<KString> inputs;
        for (const char* a : args) inputs.push_back(k(native(a)));
        ExpansionOptions options;
        options.search = search;
        options.recursive = recursive;
        options.expandPatterns = true;
        InputList list;
        expandInputs(inputs, options, &list);
        return list;
    }

    // Turns each item into one line, either "label [subdirectory]" or "label: error". Failed
    // inputs are items like the others, so comparing the lines also checks that an error keeps its
    // place in the order.
    static std::vector<std::string> shown(const InputList& list) {
        std::vector<std::string> out;
        for (const ExpandedInput& item : list.items)
            out.push_back(item.error.empty() ? item.label + " [" + u8(item.subdirectory) + "]"
                                             : item.label + ": " + item.error);
        return out;
    }
};

TEST_F(ExpandInputs, FoldersGiveTheirPackagesInNameOrder) {
    // Without recursion Maps and Unpacked are not entered.
    InputList list = expand({"CookedPC"}, InputSearch::kPackages, false);
    EXPECT_EQ(shown(list), (std::vector<std::string>{native("CookedPC/A.UPK []"),
                                                     native("CookedPC/b.upk []")}));
    // This is notes.txt; the subfolders that were not entered do not count.
    EXPECT_EQ(list.skipped, 1u);

    // The subdirectory is the path below the folder that was named, empty for files directly in
    // it. A name that does not exist passes through without an error here, leaving the command to
    // report it when it opens the file. Copy.upk is absent although it is a package, because it
    // lies in an unpacked one, and it is not counted as skipped either.
    list = expand({"CookedPC", "missing.upk"}, InputSearch::kPackages, true);
    EXPECT_EQ(shown(list),
              (std::vector<std::string>{native("CookedPC/A.UPK []"), native("CookedPC/b.upk []"),
                                        native("CookedPC/Maps/INT/Text [Maps/INT]"),
                                        native("CookedPC/Maps/Level1.upk [Maps]"),
                                        "missing.upk []"}));
    EXPECT_EQ(list.skipped, 2u);   // notes.txt, Maps/short

    // Named directly, the same file has an empty subdirectory, since no folder was searched to
    // reach it.
    list = expand({"CookedPC/Maps/INT/Text"}, InputSearch::kPackages, false);
    EXPECT_EQ(shown(list), (std::vector<std::string>{native("CookedPC/Maps/INT/Text []")}));
    // Naming the unpacked folder itself does not open it to the search, so the result is an error
    // item in place of Copy.upk.
    list = expand({"CookedPC/Unpacked"}, InputSearch::kPackages, true);
    EXPECT_EQ(shown(list), (std::vector<std::string>{native("CookedPC/Unpacked") +
                                                     ": no package in or below this folder"}));
}

TEST_F(ExpandInputs, PatternsMatchAtAnyLevel) {
    // Matching ignores letter case here too, so *.upk also takes A.UPK.
    EXPECT_EQ(shown(expand({"CookedPC/*.upk"}, InputSearch::kPackages, false)),
              (std::vector<std::string>{native("CookedPC/A.UPK []"), native("CookedPC/b.upk []")}));
    // A matched file is taken as if named, as a shell's expansion would give it; a matched
    // folder is searched.
    EXPECT_EQ(shown(expand({"*/M?PS/*"}, InputSearch::kPackages, false)),
              (std::vector<std::string>{native("CookedPC/Maps/INT/Text []"),
                                        native("CookedPC/Maps/Level1.upk []"),
                                        native("CookedPC/Maps/short []")}));
    // The pattern matches the folder CookedPC, which is then searched like a named one: not
    // recursive, so nothing from Maps appears.
    EXPECT_EQ(shown(expand({"Cooked*"}, InputSearch::kPackages, false)),
              (std::vector<std::string>{native("CookedPC/A.UPK []"), native("CookedPC/b.upk []")}));
    // A pattern without a match yields an error item and the next one is still expanded. The
    // second has wildcards in two parts of its path, the folder and the file name.
    EXPECT_EQ(shown(expand({"CookedPC/*.int", "Cooked*/Maps/Level?.upk"},
                           InputSearch::kPackages, false)),
              (std::vector<std::string>{native("CookedPC/*.int") +
                                            ": nothing matches this pattern",
                                        native("CookedPC/Maps/Level1.upk []")}));
}

TEST_F(ExpandInputs, RepackFindsUnpackedPackagesBelowAFolder) {
    ASSERT_TRUE(makeDirectories("out/Maps/Level1/Env"));
    // The header's name is in lower case here and still marks the directory. Its content is plain
    // text, so the search for repack goes by the name.
    ASSERT_TRUE(writeText("out/Maps/Level1/.upkpkginfo", "header"));
    ASSERT_TRUE(makeDirectories("out/Core/Nested"));
    ASSERT_TRUE(writeText("out/Core/.UPKpkginfo", "header"));
    // This directory would count as an unpacked package on its own, but it lies inside out/Core,
    // which is one already. The search does not go below a directory it has found, so Nested is
    // missing from the result.
    ASSERT_TRUE(writeText("out/Core/Nested/.UPKpkginfo", "an export folder's file"));
    EXPECT_EQ(shown(expand({"out"}, InputSearch::kUnpackedDirectories, true)),
              (std::vector<std::string>{native("out/Core []"), native("out/Maps/Level1 [Maps]")}));
    // Without -r a directory is the unpacked package itself, as given.
    EXPECT_EQ(shown(expand({"out"}, InputSearch::kUnpackedDirectories, false)),
              (std::vector<std::string>{"out []"}));
    // The only header in CookedPC is in Unpacked, beside Maps and not below it.
    EXPECT_EQ(shown(expand({"CookedPC/Maps"}, InputSearch::kUnpackedDirectories, true)),
              (std::vector<std::string>{native("CookedPC/Maps") +
                                        ": no unpacked package (a directory with a .UPKpkginfo) "
                                        "in or below this folder"}));
}

}  // namespace
