// The unpack with a pool of writers gives what the one-by-one unpack gives: the same run log
// byte for byte, the same tree and detail logs on success, and on failure the same run log
// ending in the same error line (a failed unpack's tree may hold files of later exports).
#include <cstdlib>
#include <filesystem>
#include <map>

#include "unpack/unpack_fixtures.h"

namespace fs = std::filesystem;
using namespace unpack_test;

namespace {

typedef std::map<std::string, std::string> Files;   // relative path -> contents

Files filesOf(const fs::path& root) {
    Files files;
    for (const std::string& entry : treeOf(root)) {
        if (entry.back() == '/') files[entry] = "(directory)";
        else files[entry] = readText((root / fs::u8path(entry)).string());
    }
    return files;
}

struct Outcome {
    int rc;
    std::string log;
    Files tree;
};

// What a case prepares in the destination before the unpack (left by an earlier unpack or
// by the user), given the destination's path.
typedef void (*Prepare)(const fs::path& destination);

struct ParallelCase {
    const char* why;
    PackageSpec spec;
    Prepare prepare;
    size_t cut;   // bytes cut off the end of the package
    int expect;
    const char* shows;   // a text the run log must hold: the case reaches what it is for
};

class ParallelUnpack : public TempDirTest, public ::testing::WithParamInterface<ParallelCase> {
protected:
    Outcome run(const char* threads, const std::string& name) {
        const ParallelCase& c = GetParam();
        std::vector<uint8_t> bytes = buildPackage(c.spec).bytes;
        bytes.resize(bytes.size() - c.cut);
        const KString package = dir.join(name + ".upk");
        EXPECT_TRUE(writeBytes(package, bytes));
        const KString out = dir.join("out");
        const fs::path destination = fsPath(out) / name;
        fs::create_directories(destination);
        if (c.prepare) c.prepare(destination);
        const KString logPath = dir.join(name + ".log");
        ThreadSetting setting(threads);
        Outcome o;
        o.rc = unpack(package, &out, logPath, true);
        fs::current_path(fsPath(dir.path()));
        o.log = logText(logPath);
        o.tree = filesOf(destination);
        return o;
    }
};

TEST_P(ParallelUnpack, SameAsOneByOne) {
    const ParallelCase& c = GetParam();
    // The same package under one name for both runs would do, but each run needs its own
    // destination; the name appears in the log, so it is the same in both ("pkg").
    const Outcome one = run("1", "pkg");
    fs::rename(fsPath(dir.join("out")), fsPath(dir.join("out-one")));
    const Outcome four = run("4", "pkg");
    EXPECT_EQ(one.rc, c.expect) << c.why << "\n" << one.log;
    EXPECT_NE(one.log.find(c.shows), std::string::npos) << c.why << "\n" << one.log;
    EXPECT_EQ(four.rc, one.rc) << c.why;
    EXPECT_EQ(linesOf(four.log), linesOf(one.log)) << c.why;
    if (one.rc == 0) {
        EXPECT_EQ(four.tree, one.tree) << c.why;
    } else {
        for (const auto& file : one.tree) {   // what the one-by-one unpack wrote is there
            const auto same = four.tree.find(file.first);
            ASSERT_NE(same, four.tree.end()) << c.why << ": " << file.first;
            EXPECT_EQ(same->second, file.second) << c.why << ": " << file.first;
        }
    }
}

// A directory where export 3's natural file "Wood.Class" would go: the open fails, and the
// export takes its fallback name with the "!!Warning" line.
void blockWood(const fs::path& d) { fs::create_directories(d / "Wood.Class"); }

// Also a file where that fallback's directory ".3" would go: the fallback cannot be opened
// either, and export 3 ends the unpack.
void blockWoodAndFallback(const fs::path& d) {
    blockWood(d);
    writeText((d / ".3").string(), "in the way");
}

// Fallback files of an earlier unpack: export 2's is removed when its natural name is written,
// export 6's stays under the name it is taken by again.
void earlierFallbacks(const fs::path& d) {
    fs::create_directories(d / ".2");
    writeText((d / ".2" / "2.Class").string(), "old 2");
    fs::create_directories(d / ".7");
    writeText((d / ".7" / "7.Texture2D").string(), "old 7");
}

// Many exports with the same few names (in every case of letters), nested, so that names in
// flight meet names decided later; 3,000 of them fill the window of exports in flight.
PackageSpec crowdedPackage(int32_t count) {
    PackageSpec spec = namedPackage({"Rock", "ROCK", "Moss", "Cave", "Texture2D"}, {}, 4);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t outer = i < 3 ? 0 : 1 + (i * 7) % 3;
        spec.exports.push_back(exportOf(i % 4, i % 3 == 0 ? -1 : 0, outer, i % 5,
                                        "data " + std::to_string(i) + std::string(i % 97, 'x')));
    }
    return spec;
}

PackageSpec randomSpec(uint32_t seed) { return randomPackageSpec(seed, 300); }

// The wood package with exports large enough to be copied in pieces: export 3 (whose natural
// name a case refuses) and the last one (which a case cuts short).
PackageSpec largeWoodPackage() {
    PackageSpec spec = woodPackage();
    spec.exports[2].data.assign(700000, uint8_t('w'));
    spec.exports[7].data.assign(300000, uint8_t('e'));
    return spec;
}

INSTANTIATE_TEST_SUITE_P(Unpack, ParallelUnpack, ::testing::Values(
    ParallelCase{"names, duplicates and nesting", woodPackage(), nullptr, 0, 0,
                 "Unpacking(8/8):Env_2\\Materials\\Wood_1.Texture2D"},
    ParallelCase{"many names meeting in flight", crowdedPackage(400), nullptr, 0, 0,
                 "Waring:Export File to .400"},
    ParallelCase{"more exports than the window holds", crowdedPackage(3000), nullptr, 0, 0,
                 "Waring:Export File to .3000"},
    ParallelCase{"random package 1", randomSpec(1), nullptr, 0, 0, "Done.."},
    ParallelCase{"random package 2", randomSpec(2), nullptr, 0, 0, "Done.."},
    ParallelCase{"natural name refused by the file system", woodPackage(), blockWood, 0, 0,
                 "!!Warning:Export File to .3"},
    ParallelCase{"fallback files of an earlier unpack", woodPackage(), earlierFallbacks, 0, 0,
                 "Done.."},
    ParallelCase{"fallback refused too: export 3 fails", woodPackage(), blockWoodAndFallback,
                 0, -1, "ERROR !!!!!:Failed to open outputfile:.3"},
    ParallelCase{"last export's data cut short", woodPackage(), nullptr, 3, -1,
                 "ERROR !!!!!:Faild to Read Export(8)"},
    ParallelCase{"large exports copied in pieces", largeWoodPackage(), nullptr, 0, 0, "Done.."},
    ParallelCase{"a large export's natural name refused", largeWoodPackage(), blockWood, 0, 0,
                 "!!Warning:Export File to .3"},
    ParallelCase{"a large export's fallback refused too", largeWoodPackage(),
                 blockWoodAndFallback, 0, -1, "ERROR !!!!!:Failed to open outputfile:.3"},
    ParallelCase{"a large last export cut short", largeWoodPackage(), nullptr, 3, -1,
                 "ERROR !!!!!:Faild to Read Export(8)"}));

}  // namespace
