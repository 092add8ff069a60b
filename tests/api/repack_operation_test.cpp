// kestrune_repack on trees the library's unpack made from builder packages: every variant
// writes byte for byte what the tool's repack writes for the same tree (its child calls the
// library's repack with absolute paths: repackMovingOffsets, or repackCompressed with
// --compress); failures carry the tool's words and leave nothing; a callback that stops
// the call at any of its points leaves nothing and an old package as it was; two repacks
// run on two threads at once; and the current directory is never changed.
#include "kestrune/convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "api_fixture.h"
#include "compress/compressed_repack.h"
#include "kestrune.h"
#include "package/package_name.h"
#include "repack/tool_repack.h"
#include "support/test_support.h"
#include "temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// The fixture package with export 2 a texture whose mip levels lie inline behind bulk data
// headers: when an export before it grows, its payloads move and their offsets must follow.
std::vector<uint8_t> bulkFixture() {
    PackageSpec spec = fixtureSpec(868);
    std::vector<BuiltBulkData> headers;
    spec.exports[1].data = textureWithMips(2, 9000, std::vector<uint8_t>(40, 0x11), false, &headers);
    for (BuiltBulkData& h : headers) h.exportIndex = 1;
    BuiltPackage built = buildPackage(spec);
    setBulkDataOffsets(&built, spec, headers);
    return built.bytes;
}

// An unpacked tree "<root>/<side>/Waffen" of the fixture, keeping "Waffen.umap" as its
// package's file name, as the tool's unpack leaves it.
std::string unpackedTree(const std::string& root, const std::string& side) {
    const std::string folder = root + "/" + side;
    EXPECT_TRUE(makeDirectories(folder));
    const std::string package = folder + "/Waffen.umap";
    EXPECT_TRUE(writeBytes(package, bulkFixture()));
    EXPECT_EQ(UPKunpack(k(package).c_str(), nullptr, 0, nullptr, 0), 0);
    fs::remove(fsPath(package));
    const std::string tree = folder + "/Waffen";
    EXPECT_EQ(writePackageName(k(tree), k("Waffen.umap")), 0);
    return tree;
}

// Export 1 (Weapons.Package, before the texture) grown by 37 bytes, as a modder's edit.
void growFirstExport(const std::string& tree) {
    std::vector<uint8_t> bytes = readBytes(tree + "/Weapons.Package");
    ASSERT_EQ(bytes.size(), 300u);
    bytes.insert(bytes.end(), 37, 0x5A);
    ASSERT_TRUE(writeBytes(tree + "/Weapons.Package", bytes));
}

struct RepackCase {
    uint32_t method;
    int level;
    bool wholeFile;
    bool keepOffsets;
    bool grow;
    const char* label;
};

// What the tool's repack writes for the tree: the library's repack as its child calls it.
std::vector<uint8_t> toolRepack(const std::string& tree, const std::string& output,
                                const RepackCase& c) {
    int rc;
    if (c.method != KESTRUNE_METHOD_NONE) {
        CompressSettings settings;
        settings.method = CodecMethod(c.method);
        settings.level = c.level == KESTRUNE_LEVEL_FAST ? kLevelFast : kLevelBest;
        settings.wholeFile = c.wholeFile;
        settings.threads = 1;
        rc = repackCompressed(k(tree).c_str(), k(output).c_str(), 0, nullptr, settings,
                              !c.keepOffsets);
    } else {
        rc = repackMovingOffsets(k(tree).c_str(), k(output).c_str(), 0, nullptr, c.keepOffsets);
    }
    EXPECT_EQ(rc, 0);
    return readBytes(output);
}

class RepackVariants : public TempDirTest, public ::testing::WithParamInterface<RepackCase> {};

TEST_P(RepackVariants, WritesWhatTheToolWrites) {
    const RepackCase c = GetParam();
    const std::string refTree = unpackedTree(dir.pathU8(), "a");
    const std::string tree = unpackedTree(dir.pathU8(), "b");
    if (c.grow) {
        growFirstExport(refTree);
        growFirstExport(tree);
    }
    const std::vector<uint8_t> expected = toolRepack(refTree, dir.pathU8() + "/a/ref.upk", c);
    ASSERT_FALSE(expected.empty());
    const fs::path before = fs::current_path();

    kestrune_repack_options options{};
    options.size = sizeof options;
    options.compress_method = c.method;
    options.level = c.level;
    options.whole_file = c.wholeFile;
    options.keep_offsets = c.keepOffsets;
    kestrune_repack_result result{};
    result.size = sizeof result;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_repack(tree.c_str(), nullptr, &options, &result, &err), KESTRUNE_OK)
        << err.message;
    EXPECT_EQ(fs::current_path(), before);
    // Beside the tree, under the package's own name kept by the unpack.
    const std::string output = dir.pathU8() + "/b/Waffen.umap";
    ASSERT_NE(result.output, nullptr);
    EXPECT_EQ(std::string(result.output), native(output));
    EXPECT_EQ(readBytes(output), expected);
    EXPECT_EQ(result.output_size, expected.size());
    EXPECT_EQ(result.exports, 5u);
    EXPECT_EQ(result.backup, nullptr);
    // Only a grown export before the texture moves its payloads.
    EXPECT_EQ(result.bulk_data_moved, c.grow && !c.keepOffsets ? 1u : 0u);
    const bool sizeFile = fileExists(output + ".uncompressed_size");
    EXPECT_EQ(sizeFile, c.wholeFile);
    EXPECT_EQ(result.size_file, c.wholeFile ? KESTRUNE_SIZE_FILE_WRITTEN : KESTRUNE_SIZE_FILE_NONE);
    if (sizeFile) {
        EXPECT_EQ(readBytes(output + ".uncompressed_size"),
                  readBytes(dir.pathU8() + "/a/ref.upk.uncompressed_size"));
    }
    // Nothing else beside the output: no temporary file left.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(fsPath(dir.pathU8() + "/b"))) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, sizeFile ? 3u : 2u);
    kestrune_repack_result_free(&result);
    EXPECT_EQ(result.output, nullptr);
    kestrune_repack_result_free(&result);   // again: nothing
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RepackVariants,
    ::testing::Values(
        RepackCase{KESTRUNE_METHOD_NONE, 0, false, false, false, "Uncompressed"},
        RepackCase{KESTRUNE_METHOD_LZO, 0, false, false, false, "LzoChunks"},
        RepackCase{KESTRUNE_METHOD_ZLIB, KESTRUNE_LEVEL_FAST, false, false, true, "ZlibFastGrown"},
        RepackCase{KESTRUNE_METHOD_ZLIB, 0, true, false, false, "WholeFileZlib"},
        RepackCase{KESTRUNE_METHOD_LZO, 0, true, false, true, "WholeFileLzoGrown"},
        RepackCase{KESTRUNE_METHOD_NONE, 0, false, false, true, "GrownMovesOffsets"},
        RepackCase{KESTRUNE_METHOD_NONE, 0, false, true, true, "GrownKeepsOffsets"},
        RepackCase{KESTRUNE_METHOD_LZO, 0, false, true, true, "LzoGrownKeepsOffsets"}),
    [](const ::testing::TestParamInfo<RepackCase>& info) { return std::string(info.param.label); });

// The two forms of a grown tree differ exactly where the texture's offsets were moved.
TEST_F(TempDirTest, RepackMovesOffsetsUnlessKept) {
    const std::string tree = unpackedTree(dir.pathU8(), "t");
    growFirstExport(tree);
    kestrune_repack_options options{};
    options.size = sizeof options;
    kestrune_error err = freshError();
    const std::string moved = dir.pathU8() + "/moved.upk", kept = dir.pathU8() + "/kept.upk";
    ASSERT_EQ(kestrune_repack(tree.c_str(), moved.c_str(), &options, nullptr, &err), KESTRUNE_OK);
    options.keep_offsets = 1;
    ASSERT_EQ(kestrune_repack(tree.c_str(), kept.c_str(), &options, nullptr, &err), KESTRUNE_OK);
    const std::vector<uint8_t> a = readBytes(moved), b = readBytes(kept);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);
}

struct FailureCase {
    const char* label;
    void (*spoil)(const std::string& tree);   // null: the tree is never made
    int status;
    // The tool's words; "{tree}" stands for the tree's path as the tool shows it.
    const char* message;
};

TEST_F(TempDirTest, RepackFailuresSayTheToolsWordsAndLeaveNothing) {
    const FailureCase cases[] = {
        {"missing folder", nullptr, KESTRUNE_E_INPUT, "no such folder: {tree}"},
        {"no package info file", [](const std::string& t) { fs::remove(fsPath(t + "/.UPKpkginfo")); },
         KESTRUNE_E_INPUT, "not an unpacked package: {tree} has no .UPKpkginfo"},
        {"a missing export file",
         [](const std::string& t) { fs::remove(fsPath(t + "/Weapons/Rifle_2.Texture2D")); },
         KESTRUNE_E_INPUT,
         "an export file is missing: neither Weapons/Rifle_2.Texture2D nor .3/3.Texture2D is in "
         "the folder"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string side = dir.pathU8() + "/f";
        fs::remove_all(fsPath(side));
        std::string tree = side + "/Waffen";
        if (c.spoil) {
            tree = unpackedTree(dir.pathU8(), "f");
            c.spoil(tree);
        } else {
            ASSERT_TRUE(makeDirectories(side));
        }
        // An old package in the way stays as it was, and no .bak is made.
        ASSERT_TRUE(writeText(side + "/Waffen.upk", "the old package"));
        const auto before = snapshot(side);
        const fs::path cwd = fs::current_path();
        kestrune_repack_result result{};
        result.size = sizeof result;
        kestrune_error err = freshError();
        const std::string output = side + "/Waffen.upk";
        EXPECT_EQ(kestrune_repack(tree.c_str(), output.c_str(), nullptr, &result, &err), c.status);
        std::string expected = c.message;
        const size_t at = expected.find("{tree}");
        if (at != std::string::npos) expected.replace(at, 6, native(tree));
        else expected = native(expected);
        EXPECT_EQ(std::string(err.message), expected);
        EXPECT_EQ(err.code, c.status);
        EXPECT_EQ(result.output, nullptr);
        EXPECT_EQ(snapshot(side), before);
        EXPECT_EQ(fs::current_path(), cwd);
    }
}

// Counts the callback's calls and says stop at call stopAt (0: never).
struct Stopper {
    int stopAt = 0;
    int calls = 0;
    bool otherThread = false;
    std::thread::id caller = std::this_thread::get_id();
    static int ask(void* context, uint64_t, uint64_t, const char*) {
        Stopper* s = static_cast<Stopper*>(context);
        if (std::this_thread::get_id() != s->caller) s->otherThread = true;
        return ++s->calls == s->stopAt ? 1 : 0;
    }
};

TEST_F(TempDirTest, RepackCancelledAtAnyPointLeavesNothing) {
    const std::string tree = unpackedTree(dir.pathU8(), "c");
    for (const uint32_t method : {KESTRUNE_METHOD_NONE, KESTRUNE_METHOD_LZO}) {
        SCOPED_TRACE(method);
        const std::string output = dir.pathU8() + "/c/Waffen.umap";
        ASSERT_TRUE(writeText(output, "the old package"));
        fs::remove(fsPath(output + ".bak"));
        const auto before = snapshot(dir.pathU8() + "/c");
        auto run = [&](Stopper* stopper) {
            kestrune_repack_options options{};
            options.size = sizeof options;
            options.compress_method = method;
            options.progress = Stopper::ask;
            options.progress_context = stopper;
            kestrune_error err = freshError();
            return kestrune_repack(tree.c_str(), nullptr, &options, nullptr, &err);
        };
        Stopper counting;
        ASSERT_EQ(run(&counting), KESTRUNE_OK);
        EXPECT_FALSE(counting.otherThread);
        ASSERT_GE(counting.calls, 7);   // the start, each of 5 exports, the end
        for (int stop = 1; stop <= counting.calls; ++stop) {
            SCOPED_TRACE(stop);
            // Back to the state before the counting run.
            fs::remove(fsPath(output + ".bak"));
            ASSERT_TRUE(writeText(output, "the old package"));
            Stopper stopper;
            stopper.stopAt = stop;
            EXPECT_EQ(run(&stopper), KESTRUNE_E_CANCELLED);
            EXPECT_EQ(stopper.calls, stop);   // not asked again once it said stop
            EXPECT_EQ(snapshot(dir.pathU8() + "/c"), before);
        }
    }
}

TEST_F(TempDirTest, RepacksOnTwoThreadsAtOnce) {
    const std::string trees[2] = {unpackedTree(dir.pathU8(), "x"), unpackedTree(dir.pathU8(), "y")};
    growFirstExport(trees[1]);
    const RepackCase cases[2] = {{KESTRUNE_METHOD_NONE, 0, false, false, false, "plain"},
                                 {KESTRUNE_METHOD_LZO, 0, false, false, true, "lzo"}};
    std::vector<uint8_t> expected[2];
    for (int i = 0; i < 2; ++i) {
        const std::string ref = dir.pathU8() + "/ref" + std::to_string(i) + ".upk";
        expected[i] = toolRepack(trees[i], ref, cases[i]);
    }
    const fs::path cwd = fs::current_path();
    for (int round = 0; round < 3; ++round) {
        int status[2] = {-100, -100};
        std::string outputs[2];
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            outputs[i] = dir.pathU8() + "/out" + std::to_string(i) + "-" + std::to_string(round) + ".upk";
            threads[i] = std::thread([&, i] {
                kestrune_repack_options options{};
                options.size = sizeof options;
                options.compress_method = cases[i].method;
                options.threads = 2;
                kestrune_error err = freshError();
                status[i] = kestrune_repack(trees[i].c_str(), outputs[i].c_str(), &options, nullptr, &err);
            });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(status[i], KESTRUNE_OK) << i;
            EXPECT_EQ(readBytes(outputs[i]), expected[i]) << i;
        }
    }
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(TempDirTest, RepackRefusesBadArguments) {
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_repack(nullptr, nullptr, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    kestrune_repack_options options{};
    options.size = sizeof options;
    options.compress_method = 4;
    const std::string tree = unpackedTree(dir.pathU8(), "r");
    EXPECT_EQ(kestrune_repack(tree.c_str(), nullptr, &options, nullptr, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_FALSE(fileExists(dir.pathU8() + "/r/Waffen.umap"));
    kestrune_repack_result zeroed{};
    kestrune_repack_result_free(&zeroed);   // a zeroed record: nothing to free
}

}  // namespace
