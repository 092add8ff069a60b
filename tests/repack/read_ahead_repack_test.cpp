// The repack with its export files measured and read ahead by four threads gives what the
// one-by-one repack gives: the same run log byte for byte and the same package, with
// fallback files in use and with export files changed in size; and export files missing
// end both with the same error line, for the first of them.
#include <cstdlib>
#include <filesystem>

#include "repack/repack_fixture.h"
#include "unpack/unpack_fixtures.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int rc;
    std::string log;
    std::vector<uint8_t> package;
};

class ReadAheadRepack : public TempDirTest {
protected:
    // A package of 600 exports with repeated names (so some take fallback names), unpacked
    // into dir/src/pkg.
    void SetUp() override {
        PackageSpec spec = unpack_test::namedPackage({"Rock", "ROCK", "Moss", "Cave", "Tex"}, {}, 4);
        for (int32_t i = 0; i < 600; ++i) {
            spec.exports.push_back(unpack_test::exportOf(
                i % 4, i % 3 == 0 ? -1 : 0, i < 3 ? 0 : 1 + i % 3, i % 7,
                std::string(size_t(i * 131 % 5000), char('a' + i % 26))));
        }
        original = buildPackage(spec).bytes;
        ASSERT_TRUE(writeBytes(dir.join("pkg.upk"), original));
        const KString out = dir.join("src");
        fs::create_directories(fsPath(out));
        ASSERT_EQ(unpack_test::unpack(dir.join("pkg.upk"), &out, dir.join("unpack.log")), 0);
        fs::current_path(fsPath(dir.path()));
        source = fsPath(dir.join("src")) / "pkg";
    }

    Result repack(const char* threads, const std::string& name) {
        ThreadSetting setting(threads);
        const KString output = dir.join(name + ".upk");
        const KString log = dir.join(name + ".log");
        Result r;
        r.rc = UPKrepack(libraryPath(source).c_str(), output.c_str(), 1, log.c_str());
        fs::current_path(fsPath(dir.path()));
        r.log = unpack_test::logText(log);
        // The output's own name appears in the log: the same for both runs.
        r.package = readBytes(output);
        fs::remove(fsPath(output));
        return r;
    }

    std::vector<uint8_t> original;
    fs::path source;
};

TEST_F(ReadAheadRepack, SameLogAndPackageAsOneByOne) {
    const Result one = repack("1", "out");
    const Result four = repack("4", "out");
    ASSERT_EQ(one.rc, 0) << one.log;
    EXPECT_NE(one.log.find(".Class (.26\\26.Class)\n"), std::string::npos) << "no fallback file";
    EXPECT_EQ(one.package, original);
    EXPECT_EQ(four.rc, 0);
    EXPECT_EQ(unpack_test::linesOf(four.log), unpack_test::linesOf(one.log));
    EXPECT_EQ(four.package, one.package);
}

TEST_F(ReadAheadRepack, ChangedFileSizes) {
    // Every 97th file grown past 64 KiB (the first past 1 MiB) or emptied: the layout
    // moves, both runs agree.
    const Result before = repack("1", "out");
    ASSERT_EQ(before.rc, 0);
    size_t changed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        if (++changed % 97 == 0) {
            const size_t size = changed == 97 ? (3u << 19) : changed % 2 ? 70000 : 0;
            writeText(entry.path().string(), std::string(size, char('k' + changed % 7)));
        }
    }
    const Result one = repack("1", "out");
    const Result four = repack("4", "out");
    ASSERT_EQ(one.rc, 0) << one.log;
    EXPECT_NE(one.package, before.package);
    EXPECT_EQ(four.rc, 0);
    EXPECT_EQ(unpack_test::linesOf(four.log), unpack_test::linesOf(one.log));
    EXPECT_EQ(four.package, one.package);
}

// The files the one-by-one run named for export n, from its run-log line
// "PackingFile(n/600):natural" or "PackingFile(n/600):natural (fallback)": the natural
// name's file, and the fallback's when that was packed.
std::vector<fs::path> namedFiles(const std::string& log, int n, const fs::path& source) {
    const std::string head = "PackingFile(" + std::to_string(n) + "/600):";
    const size_t at = log.find(head);
    if (at == std::string::npos) return {};
    std::string line = log.substr(at + head.size(), log.find('\n', at) - at - head.size());
    for (char& c : line) {
        if (c == '\\') c = '/';
    }
    const size_t open = line.find(" (");
    if (open == std::string::npos) return {source / line};
    return {source / line.substr(0, open), source / line.substr(open + 2, line.size() - open - 3)};
}

TEST_F(ReadAheadRepack, MissingFilesEndBothRunsAtTheFirst) {
    const Result whole = repack("1", "out");
    ASSERT_EQ(whole.rc, 0);
    // Export numbers whose files go: natural names (1, 27) and fallback names (300, 450,
    // 600), each with the file of its natural name (another export's) where there is one.
    const std::vector<std::vector<int>> cases = {{1}, {27}, {300, 450}, {600}};
    for (const std::vector<int>& gone : cases) {
        std::vector<std::pair<fs::path, std::vector<uint8_t>>> kept;
        for (int n : gone) {
            const std::vector<fs::path> files = namedFiles(whole.log, n, source);
            ASSERT_FALSE(files.empty()) << n;
            for (const fs::path& file : files) {
                if (!fs::is_regular_file(file)) continue;
                kept.emplace_back(file, readBytes(file.string()));
                fs::remove(file);
            }
        }
        const Result one = repack("1", "out");
        const Result four = repack("4", "out");
        EXPECT_EQ(one.rc, -1);
        EXPECT_EQ(four.rc, -1);
        EXPECT_NE(one.log.find("Can't find file:"), std::string::npos) << gone[0];
        EXPECT_EQ(unpack_test::linesOf(four.log), unpack_test::linesOf(one.log)) << gone[0];
        for (const auto& file : kept) ASSERT_TRUE(writeBytes(file.first.string(), file.second));
    }
}

}  // namespace
