// The folder walk's probe on several threads: the same packages, in the same order, and the
// same count of other files as one file after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/package_walk.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

KString ascii(const std::string& text) { return KString(text.begin(), text.end()); }

std::string ascii(const KString& text) { return std::string(text.begin(), text.end()); }

class PackageWalkProbe : public TempDirTest {};

TEST_F(PackageWalkProbe, ThreadsGiveWhatOneThreadGives) {
    PackageSpec spec;
    spec.names = {BuiltName{"None"}, BuiltName{"Core"}};
    const std::vector<uint8_t> pkg = buildPackage(spec).bytes;
    std::vector<uint8_t> badSummary(pkg.begin(), pkg.begin() + 12);   // the tag, then too little
    size_t packages = 0, others = 0;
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
        ASSERT_EQ(walk.packages.size(), alone.packages.size()) << threads;
        for (size_t i = 0; i < walk.packages.size(); ++i) {
            EXPECT_EQ(ascii(walk.packages[i].path), ascii(alone.packages[i].path)) << threads;
            EXPECT_EQ(ascii(walk.packages[i].subdirectory), ascii(alone.packages[i].subdirectory));
            EXPECT_EQ(ascii(walk.packages[i].name), ascii(alone.packages[i].name));
        }
    }
}

}  // namespace
