// The folder walk's probe on several threads: the same packages, in the same order, and the
// same count of other files as one file after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompress/package_kind.h"
#include "decompress/package_probe.h"
#include "game/package_walk.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

// Copies character by character with no decoding, so it is right only for ASCII text, which covers
// the file names these tests make.
KString ascii(const std::string& text) { return KString(text.begin(), text.end()); }

std::string ascii(const KString& text) { return std::string(text.begin(), text.end()); }

class PackageWalkProbe : public TempDirTest {};

// The one-thread walk is first checked against the counts kept while the files were written, then
// serves as the reference for the other thread counts. A fault shared by both walks would
// therefore still show in the totals.
TEST_F(PackageWalkProbe, ThreadsGiveWhatOneThreadGives) {
    PackageSpec spec;
    spec.names = {BuiltName{"None"}, BuiltName{"Core"}};
    const std::vector<uint8_t> pkg = buildPackage(spec).bytes;
    std::vector<uint8_t> badSummary(pkg.begin(), pkg.begin() + 12);   // the tag, then too little
    size_t packages = 0, others = 0;
    // The text test comes first, so i = 17, which fits both conditions, becomes a .txt file. In
    // all that makes 10 text files, 5 cut packages and 25 whole ones, spread over three folder
    // depths.
    for (int i = 0; i < 40; ++i) {
        const std::string folder = i % 3 == 0 ? "game/" : i % 3 == 1 ? "game/Maps/" : "game/Maps/Deep/";
        makeDirectories(folder);
        const std::string name = folder + "f" + std::to_string(i);
        if (i % 4 == 1) {
            ASSERT_TRUE(writeBytes(name + ".txt", {'h', 'i'}));
            ++others;
        } else if (i % 7 == 3) {
            ASSERT_TRUE(writeBytes(name + ".upk", badSummary));
            ++others;
        } else {
            ASSERT_TRUE(writeBytes(name + ".upk", pkg));
            ++packages;
        }
    }
    PackageWalk alone;
    walkPackages(ascii("game"), true, &alone, 1);
    ASSERT_TRUE(alone.listed);
    EXPECT_EQ(alone.packages.size(), packages);
    EXPECT_EQ(alone.skipped, others);
    for (unsigned threads : {2u, 3u, 8u, 0u}) {
        PackageWalk walk;
        walkPackages(ascii("game"), true, &walk, threads);
        EXPECT_EQ(walk.skipped, alone.skipped) << threads;
        // Stops the test on a different count, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(walk.packages.size(), alone.packages.size()) << threads;
        for (size_t i = 0; i < walk.packages.size(); ++i) {
            EXPECT_EQ(ascii(walk.packages[i].path), ascii(alone.packages[i].path)) << threads;
            EXPECT_EQ(ascii(walk.packages[i].subdirectory), ascii(alone.packages[i].subdirectory));
            EXPECT_EQ(ascii(walk.packages[i].name), ascii(alone.packages[i].name));
        }
    }
}

// The probe reads a file's first bytes once and only a possible whole-file stream further:
// on every kind, layout and kind of damage it says what the full classifier says.
TEST_F(PackageWalkProbe, SaysWhatTheClassifierSays) {
    const BuiltPackage plain = buildPackage(randomPackageSpec(5, 12));
    std::vector<uint8_t> wholeLzo = compressWholeFile(plain.bytes, 2);
    std::vector<uint8_t> wholeSpoiled = wholeLzo;
    // The first 16 bytes stay as they were, so the file still starts like a whole-file stream and
    // the damage shows only further in. XOR with a nonzero value is sure to change each byte it
    // touches.
    for (size_t i = 16; i < 48 && i < wholeSpoiled.size(); ++i) wholeSpoiled[i] ^= 0x5A;
    PackageSpec longFolder = randomPackageSpec(6, 4);
    longFolder.folderName = std::string(9000, 'F');   // a summary past the first read
    CompressOptions zlib;
    zlib.compressionFlags = 1;
    struct Case {
        std::string why;
        std::vector<uint8_t> bytes;
    };
    // The position here becomes the file name: the uncompressed package is p0.upk and the text
    // p8.upk, which the last two checks rely on. New cases belong at the end, or those names must
    // change too.
    std::vector<Case> cases = {
        {"uncompressed", plain.bytes},
        {"LZO chunks", compressPackage(plain, CompressOptions()).bytes},
        {"zlib chunks", compressPackage(plain, zlib).bytes},
        {"whole-file LZO", wholeLzo},
        {"whole-file, spoiled block table", wholeSpoiled},
        {"long summary", buildPackage(longFolder).bytes},
        {"summary cut", std::vector<uint8_t>(plain.bytes.begin(), plain.bytes.begin() + 30)},
        {"tag alone", std::vector<uint8_t>(plain.bytes.begin(), plain.bytes.begin() + 4)},
        {"text", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"empty", {}},
    };
    for (const TitleFixture& t : titleFixtures()) cases.push_back({"title " + t.row, titleFixtureBytes(t)});
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(n++) + ".upk";
        ASSERT_TRUE(writeBytes(name, c.bytes));
        // Declared inside the loop so that no case sees the failure left by the one before.
        PackageKind kind;
        ExpandError error;
        const KString path = ascii(name);
        const bool classified = classifyPackageFile(path.c_str(), &kind, &error) == 0;
        // A file the classifier rejects for any reason other than not being a package still counts
        // as one here, so a damaged package must get a yes from the probe. The failure code
        // matters only when classifying failed.
        EXPECT_EQ(isPackageFile(path), classified || error.failure != kExpandNotPackage) << c.why;
    }
    // Both answers are among them: the uncompressed package, and the text.
    EXPECT_TRUE(isPackageFile(ascii("p0.upk")));
    EXPECT_FALSE(isPackageFile(ascii("p8.upk")));
}

}  // namespace
