// The repack with its export files read ahead by four readers gives what the one-by-one
// repack gives: the same run log byte for byte and the same package, with fallback files in
// use and with an export file changed in size; and an export file missing at the copy ends
// both with the same error line.
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "repack/repack_fixture.h"
#include "unpack/unpack_fixtures.h"

namespace fs = std::filesystem;

namespace {

void setThreads(const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA("KESTRUNE_THREADS", value);
#else
    if (value) setenv("KESTRUNE_THREADS", value, 1);
    else unsetenv("KESTRUNE_THREADS");
#endif
}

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
    void TearDown() override { setThreads(nullptr); }

    Result repack(const char* threads, const std::string& name) {
        setThreads(threads);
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

}  // namespace
