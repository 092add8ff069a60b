// The package API from 8 threads at once (scripts/test runs this under ThreadSanitizer too):
// one shared handle whose tables and exports every thread reads at the same time, and
// handles of their own that every thread opens, reads and closes, compressed packages
// included, so that each expands a private copy of its own beside the others.
#include <atomic>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "kestrune/package.h"
#include "support/test_support.h"

namespace {

constexpr int kThreads = 8;

// Reads every table and export of `pkg` and compares the bytes; the number of mismatches.
int walk(kestrune_package* pkg, const PackageSpec& spec) {
    int wrong = 0;
    kestrune_error err = freshError();
    kestrune_summary s{};
    s.size = sizeof s;
    if (kestrune_summary_get(pkg, &s, &err) != KESTRUNE_OK || s.export_count != spec.exports.size())
        ++wrong;
    for (uint32_t i = 0; i < kestrune_name_count(pkg); ++i)
        if (spec.names[i].text != kestrune_name(pkg, i)) ++wrong;
    for (uint32_t n = 1; n <= kestrune_import_count(pkg); ++n) {
        kestrune_import imp{};
        imp.size = sizeof imp;
        if (kestrune_import_info(pkg, n, &imp, &err) != KESTRUNE_OK) ++wrong;
    }
    std::vector<uint8_t> bytes;
    for (uint32_t n = 1; n <= kestrune_export_count(pkg); ++n) {
        kestrune_export e{};
        e.size = sizeof e;
        if (kestrune_export_info(pkg, n, &e, &err) != KESTRUNE_OK) {
            ++wrong;
            continue;
        }
        bytes.assign(e.serial_size, 0);
        size_t got = 0;
        if (kestrune_read_export(pkg, n, bytes.data(), bytes.size(), &got, &err) != KESTRUNE_OK ||
            bytes != spec.exports[n - 1].data)
            ++wrong;
    }
    return wrong;
}

using PackageApiThreads = TempDirTest;

TEST_F(PackageApiThreads, EightThreadsShareOneHandleAndEachOpensItsOwn) {
    const PackageSpec spec = fixtureSpec(805);
    const BuiltPackage plain = buildPackage(spec);
    const FixtureKind kinds[] = {FixtureKind::kPlain, FixtureKind::kLzoChunks,
                                 FixtureKind::kZlibChunks, FixtureKind::kWholeLzo};
    std::vector<std::string> paths;
    for (size_t i = 0; i < 4; ++i) {
        paths.push_back(dir.pathU8() + "/p" + std::to_string(i) + ".upk");
        ASSERT_TRUE(writeBytes(paths.back(), fixtureBytes(plain, kinds[i])));
    }
    kestrune_package* shared = nullptr;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_open(paths[1].c_str(), &shared, &err), KESTRUNE_OK) << err.message;

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                wrong += walk(shared, spec);
                kestrune_package* own = nullptr;
                kestrune_error ownErr = freshError();
                if (kestrune_open(paths[(t + round) % 4].c_str(), &own, &ownErr) != KESTRUNE_OK) {
                    ++wrong;
                    continue;
                }
                wrong += walk(own, spec);
                kestrune_close(own);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    kestrune_close(shared);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
