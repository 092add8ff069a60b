// kestrune_find on builder-made packages: the same matches from each kind a package comes in
// (plain, LZO and zlib chunks, a whole-file stream); exports and imports by pattern and by
// class; the packages' order whatever the threads, with damaged and missing packages skipped
// at their place while the others answer; a stop from the caller; and the arguments refused.
#include "kestrune/game.h"

#include <string>
#include <vector>

#include "game/find_fixture.h"
#include "support/test_support.h"

namespace {

// What the calls handed on, one text per record, in order.
struct Seen {
    // Matches and skips go into this one vector, so a test can see how the two interleave.
    // Splitting them here would lose that order.
    std::vector<std::string> records;
    // The default -1 equals no record count, so a run that sets nothing goes to its end.
    int stopAfter = -1;   // return nonzero from the match of this count
};

int KESTRUNE_PACKAGE_CALL noteMatch(void* context, const kestrune_match* m) {
    Seen* seen = static_cast<Seen*>(context);
    EXPECT_EQ(m->size, sizeof(kestrune_match));
    // The fields are joined by single spaces, as in "0 export 2 Texture2D Weapons.Rifle_D 9000".
    // The tests compare whole lines, so a change of this form means changing every expected text.
    seen->records.push_back(std::to_string(m->package_index) + " " +
                            (m->kind == KESTRUNE_MATCH_IMPORT ? "import " : "export ") +
                            std::to_string(m->number) + " " + m->class_name + " " +
                            m->object_path + " " + std::to_string(m->serial_size));
    // The size is taken after the push, so the record that triggers the stop is itself kept. It
    // counts all records in the vector, skip lines included.
    return int(seen->records.size()) == seen->stopAfter ? 1 : 0;
}

int KESTRUNE_PACKAGE_CALL noteSkip(void* context, const char* package, size_t index,
                                   const kestrune_error* why) {
    Seen* seen = static_cast<Seen*>(context);
    seen->records.push_back(std::to_string(index) + " skip " + why->message);
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with the package's name as the caller gave it.
    EXPECT_EQ(std::string(why->message).rfind(std::string(package) + ": ", 0), 0u);
    // A skip never asks for a stop; only noteMatch can end the run early.
    return 0;
}

// The tests fill this by position, as in {"*", 0, "class"}, so the order of the members matters. A
// null className means no class filter.
struct Query {
    const char* pattern;
    uint32_t flags = 0;
    const char* className = nullptr;
    unsigned threads = 1;
};

struct Result {
    int status;
    kestrune_find_info info;
    Seen seen;
    std::string message;
};

Result find(const Query& q, const std::vector<std::string>& packages, int stopAfter = -1) {
    // These pointers borrow from the strings in packages, which must stay unchanged until
    // kestrune_find returns.
    std::vector<const char*> paths;
    for (const std::string& p : packages) paths.push_back(p.c_str());
    Result r{};
    r.seen.stopAfter = stopAfter;
    kestrune_find_options options{};
    // The size tells the library how much of the record it may read, so it has to be set before
    // the call, here as for info and err below.
    options.size = sizeof options;
    options.flags = q.flags;
    options.class_name = q.className;
    options.threads = q.threads;
    options.on_match = noteMatch;
    options.on_skip = noteSkip;
    // The callbacks write through this pointer while the call runs, so r has to exist before it
    // and must not move until it returns.
    options.context = &r.seen;
    r.info.size = sizeof r.info;
    kestrune_error err{};
    err.size = sizeof err;
    r.status = kestrune_find(q.pattern, paths.data(), paths.size(), &options, &r.info, &err);
    // Copied into a string of its own, because err ends with this function.
    r.message = err.message;
    return r;
}

using Lines = std::vector<std::string>;

class FindKinds : public TempDirTest, public ::testing::WithParamInterface<FindKind> {};

TEST_P(FindKinds, EveryKindGivesTheSameMatches) {
    ASSERT_TRUE(writeBytes("Weapons.upk", findPackageBytes(GetParam())));
    const Result r = find({"rifle_d"}, {"Weapons.upk"});
    EXPECT_EQ(r.status, KESTRUNE_OK) << r.message;
    // Export 2 and export 5 match by their last component, export 4 by its whole path. Export 3,
    // Rifle_D_2, stays out.
    EXPECT_EQ(r.seen.records, (Lines{"0 export 2 Texture2D Weapons.Rifle_D 9000",
                                     "0 export 4 Texture2D Rifle_D 12000",
                                     "0 export 5 Class Weapons.Rifle_D.Rifle_D 0"}));
    EXPECT_EQ(r.info.matches, 3u);
    EXPECT_EQ(r.info.packages_read, 1u);
    EXPECT_EQ(r.info.packages_skipped, 0u);
}

// A new FindKind is tested only once it is listed here; the ordering test below has a list of its
// own.
INSTANTIATE_TEST_SUITE_P(Game, FindKinds,
                         ::testing::Values(FindKind::kPlain, FindKind::kLzoChunks, FindKind::kZlibChunks,
                                           FindKind::kWholeFile));

struct QueryCase {
    const char* why;
    Query query;
    Lines expect;
};

TEST_F(TempDirTest, FindExportsAndImportsByPatternAndClass) {
    ASSERT_TRUE(writeBytes("Weapons.upk", findPackageBytes(FindKind::kPlain)));
    // With the imports flag, imports are searched instead of exports: "*" with class Package gives
    // import 1 alone, though export 1 is a Package too. "Engine.*" leaves out import 1, whose path
    // "Engine" has no dot.
    const QueryCase cases[] = {
        {"the number suffix is part of the name", {"Rifle_D_2"},
         {"0 export 3 StaticMesh Weapons.Rifle_D_2 7000"}},
        {"a whole path", {"WEAPONS.rifle_d"}, {"0 export 2 Texture2D Weapons.Rifle_D 9000"}},
        {"a plain name is not a first component", {"Weapons"}, {"0 export 1 Package Weapons 300"}},
        {"a glob spans dots", {"Weapons.*_D"},
         {"0 export 2 Texture2D Weapons.Rifle_D 9000",
          "0 export 5 Class Weapons.Rifle_D.Rifle_D 0"}},
        {"'?' is one character", {"Weapons.Rifle_D_?"},
         {"0 export 3 StaticMesh Weapons.Rifle_D_2 7000"}},
        {"no match", {"Pistol*"}, {}},
        {"by class, case ignored", {"*", 0, "staticmesh"},
         {"0 export 3 StaticMesh Weapons.Rifle_D_2 7000"}},
        {"by class and pattern", {"Rifle_D", 0, "Texture2D"},
         {"0 export 2 Texture2D Weapons.Rifle_D 9000", "0 export 4 Texture2D Rifle_D 12000"}},
        {"class 0 is Class", {"*", 0, "class"}, {"0 export 5 Class Weapons.Rifle_D.Rifle_D 0"}},
        {"imports: their outer chain", {"Engine.*", KESTRUNE_FIND_IMPORTS},
         {"0 import 2 Class Engine.Texture2D 0", "0 import 3 Class Engine.StaticMesh 0",
          "0 import 4 Class Engine.Package 0"}},
        {"imports: a plain name matches the last component", {"texture2d", KESTRUNE_FIND_IMPORTS},
         {"0 import 2 Class Engine.Texture2D 0"}},
        {"imports by class", {"*", KESTRUNE_FIND_IMPORTS, "Package"},
         {"0 import 1 Package Engine 0"}},
    };
    for (const QueryCase& c : cases) {
        const Result r = find(c.query, {"Weapons.upk"});
        // EXPECT rather than ASSERT, so one failing case does not hide the rest; c.why names it.
        EXPECT_EQ(r.status, KESTRUNE_OK) << c.why << ": " << r.message;
        EXPECT_EQ(r.seen.records, c.expect) << c.why;
        EXPECT_EQ(r.info.matches, c.expect.size()) << c.why;
    }
}

// Many packages of every kind, a damaged one, one that is no package and a missing one: the
// same records in the same order on one thread and on several, the bad ones at their place.
TEST_F(TempDirTest, FindKeepsThePackagesOrderAndSkipsWhatCannotBeRead) {
    const FindKind kinds[] = {FindKind::kPlain, FindKind::kLzoChunks, FindKind::kZlibChunks, FindKind::kWholeFile};
    std::vector<std::string> packages;
    for (int i = 0; i < 24; ++i) {
        packages.push_back("p" + std::to_string(i) + ".upk");
        ASSERT_TRUE(writeBytes(packages.back(), findPackageBytes(kinds[i % 4])));
    }
    std::vector<uint8_t> cut = findPackageBytes(FindKind::kPlain);
    cut.resize(200);   // the tables run past the end
    ASSERT_TRUE(writeBytes("p5.upk", cut));
    ASSERT_TRUE(writeText("p9.upk", "not a package at all"));
    // Only the list entry changes. p17.upk stays on disk but is not asked for.
    packages[17] = "missing.upk";

    Lines expect;
    for (size_t i = 0; i < packages.size(); ++i) {
        const std::string n = std::to_string(i);
        if (i == 5 || i == 9 || i == 17) continue;
        // "*_2" matches just export 3 of each package, so the 24 packages less 3 bad ones give 21
        // lines.
        expect.push_back(n + " export 3 StaticMesh Weapons.Rifle_D_2 7000");
    }
    for (unsigned threads : {1u, 3u, 8u}) {
        const Result r = find({"*_2", 0, nullptr, threads}, packages);
        ASSERT_EQ(r.status, KESTRUNE_OK) << r.message;
        EXPECT_EQ(r.info.packages_read, 21u);
        EXPECT_EQ(r.info.packages_skipped, 3u);
        EXPECT_EQ(r.info.matches, 21u);
        // Each group keeps its own order but loses its place among the other's lines, which is why
        // the positions are checked separately below.
        Lines matches, skips;
        for (const std::string& line : r.seen.records)
            (line.find(" skip ") != std::string::npos ? skips : matches).push_back(line);
        EXPECT_EQ(matches, expect) << threads;
        // ASSERT, because the lines after it index skips[0] to skips[2].
        ASSERT_EQ(skips.size(), 3u);
        EXPECT_EQ(skips[0], "5 skip p5.upk: damaged package: the name table holds a record "
                            "that is malformed or runs past the end of the file")
            << threads;
        EXPECT_EQ(skips[1].rfind("9 skip p9.upk: not a package", 0), 0u) << skips[1];
        EXPECT_EQ(skips[2], "17 skip missing.upk: cannot open package: No such file or directory");
        // each skip stands between the matches of the packages before and after it (one
        // match per package)
        const auto at = [&](const std::string& line) {
            for (size_t k = 0; k < r.seen.records.size(); ++k)
                if (r.seen.records[k] == line) return k;
            // A line that is not found gives the record count, which is no valid position.
            return r.seen.records.size();
        };
        // Every package leaves exactly one record, a match or a skip, so a record's position
        // equals its package's index.
        EXPECT_EQ(at(skips[0]), 5u);
        EXPECT_EQ(at(skips[1]), 9u);
        EXPECT_EQ(at(skips[2]), 17u);
    }
}

TEST_F(TempDirTest, FindStopsWhenTheCallerSaysSo) {
    std::vector<std::string> packages;
    for (int i = 0; i < 12; ++i) {
        packages.push_back("p" + std::to_string(i) + ".upk");
        ASSERT_TRUE(writeBytes(packages.back(), findPackageBytes(FindKind::kPlain)));
    }
    // Package 0 gives three matches, so the fourth record is the first match of package 1. With
    // four threads, later packages may already be in work, yet nothing may be handed on after the
    // stop.
    const Result r = find({"rifle_d", 0, nullptr, 4}, packages, 4);
    EXPECT_EQ(r.status, KESTRUNE_E_CANCELLED);
    EXPECT_EQ(r.seen.records.size(), 4u);
    EXPECT_EQ(r.seen.records.back(), "1 export 2 Texture2D Weapons.Rifle_D 9000");
}

TEST_F(TempDirTest, FindRefusesBadArguments) {
    ASSERT_TRUE(writeBytes("Weapons.upk", findPackageBytes(FindKind::kPlain)));
    const char* one[] = {"Weapons.upk"};
    const char* holed[] = {"Weapons.upk", nullptr};
    kestrune_error err{};
    err.size = sizeof err;
    EXPECT_EQ(kestrune_find("", one, 1, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_STREQ(err.message, "the pattern is empty");
    // The byte 0xFF never occurs in valid UTF-8.
    EXPECT_EQ(kestrune_find("Rifle\xff", one, 1, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_find(nullptr, one, 1, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    // A null list is refused because the count is 1; with a count of 0 it is accepted below.
    EXPECT_EQ(kestrune_find("x", nullptr, 1, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    // One null entry refuses the whole call, instead of being skipped like an unreadable package.
    EXPECT_EQ(kestrune_find("x", holed, 2, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    kestrune_find_options options{};
    options.size = sizeof options;
    // An empty class name is an error, unlike a null one, which means no filter.
    options.class_name = "";
    EXPECT_EQ(kestrune_find("x", one, 1, &options, nullptr, &err), KESTRUNE_E_ARGUMENT);
    // No packages, and no options or info: nothing to do, and no failure.
    EXPECT_EQ(kestrune_find("x", nullptr, 0, nullptr, nullptr, &err), KESTRUNE_OK);
    // Options and info records of an older, shorter form are taken as far as they go.
    kestrune_find_info shortInfo{};
    // The size ends just before packages_read, so matches is the part of the record still covered.
    shortInfo.size = offsetof(kestrune_find_info, packages_read);
    options.size = offsetof(kestrune_find_options, class_name);
    options.class_name = "no such class";   // beyond the size given: not read
    EXPECT_EQ(kestrune_find("Rifle_D", one, 1, &options, &shortInfo, &err), KESTRUNE_OK);
    // Had class_name been read, nothing would have matched. The three are exports 2, 4 and 5,
    // counted although no on_match is set.
    EXPECT_EQ(shortInfo.matches, 3u);
}

}  // namespace
