// The export table in bulk: kestrune_export_infos gives, for any range, the records that
// kestrune_export_info gives one by one (in a caller's larger record too), and
// kestrune_export_texts each text of every export in number order; ranges past the table,
// unknown texts and short buffers are refused without writing.
#include "kestrune/package.h"

#include <cstring>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "support/test_support.h"

namespace {

// Gives each test its own open package. The fixture's five exports, numbered 1 to 5, are what the
// ranges and messages below count on, so another fixture would change the expected values.
class ExportBulk : public TempDirTest {
protected:
    // The base's SetUp comes first because dir is used right after it. A failed ASSERT here skips
    // the test body, but TearDown still runs, with pkg null when the open failed.
    void SetUp() override {
        TempDirTest::SetUp();
        const std::string path = dir.pathU8() + "/Weapons.upk";
        ASSERT_TRUE(writeBytes(path, fixtureBytes(buildPackage(fixtureSpec(868)), FixtureKind::kPlain)));
        kestrune_error err = freshError();
        ASSERT_EQ(kestrune_open(path.c_str(), &pkg, &err), KESTRUNE_OK) << err.message;
    }
    void TearDown() override { kestrune_close(pkg); }
    kestrune_package* pkg = nullptr;
};

// The single-record call is the reference that the bulk calls are measured against. It uses EXPECT
// rather than ASSERT, which cannot be used in a function that returns a value, so after a failure
// the record still goes back to the caller.
kestrune_export one(const kestrune_package* pkg, uint32_t number) {
    kestrune_export e{};
    e.size = sizeof e;
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_export_info(pkg, number, &e, &err), KESTRUNE_OK) << err.message;
    return e;
}

// Texts are compared by content, not by pointer. The size field is left out because it belongs to
// the caller: a Larger array carries sizeof(Larger), the record from one() its own size.
void expectSame(const kestrune_export& got, const kestrune_export& want) {
    EXPECT_EQ(got.number, want.number);
    EXPECT_STREQ(got.object_name, want.object_name);
    EXPECT_EQ(got.name_number, want.name_number);
    EXPECT_STREQ(got.class_name, want.class_name);
    EXPECT_EQ(got.outer, want.outer);
    EXPECT_STREQ(got.object_path, want.object_path);
    EXPECT_STREQ(got.file, want.file);
    EXPECT_EQ(got.fallback, want.fallback);
    EXPECT_EQ(got.serial_size, want.serial_size);
    EXPECT_EQ(got.serial_offset, want.serial_offset);
    EXPECT_EQ(got.flags, want.flags);
}

TEST_F(ExportBulk, RecordsOfARangeAreThoseOfEachExport) {
    // A caller's record larger than the library's: the array's stride is the caller's size.
    struct Larger {
        kestrune_export e;
        uint64_t beyond;
    };
    std::vector<Larger> all(5);
    // A pattern that a zeroing or a copied record would disturb, so a write past the library's own
    // fields shows up.
    for (Larger& r : all) r.beyond = 0x5a5a5a5a5a5a5a5aull;
    // Only the first record has a size on entry; the other four are zero. The call must step by
    // this size and set it in each record, which the loop below checks. A stride of
    // sizeof(kestrune_export) would put the second record over all[0].beyond.
    all[0].e.size = sizeof(Larger);
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_export_infos(pkg, 1, 5, &all[0].e, &err), KESTRUNE_OK) << err.message;
    for (uint32_t i = 0; i < 5; ++i) {
        expectSame(all[i].e, one(pkg, i + 1));
        EXPECT_EQ(all[i].e.size, sizeof(Larger));
        EXPECT_EQ(all[i].beyond, 0x5a5a5a5a5a5a5a5aull) << "written past the library's record";
    }
    // A range that ends exactly on the last export: 4 and 2 give exports 4 and 5.
    kestrune_export tail[2] = {};
    tail[0].size = sizeof(kestrune_export);
    ASSERT_EQ(kestrune_export_infos(pkg, 4, 2, tail, &err), KESTRUNE_OK);
    expectSame(tail[0], one(pkg, 4));
    expectSame(tail[1], one(pkg, 5));
}

TEST_F(ExportBulk, RangesPastTheTableAreRefused) {
    struct Range { uint32_t first, count; int status; };
    // Numbers start at 1, so 0 is refused, and 5+2 reaches 6, one past the end. 2 + 0xFFFFFFFF
    // wraps round to 1 in 32 bits, so a bounds test on the plain sum would let it through. An
    // empty range is accepted wherever it starts, even at 9.
    for (const Range& r : {Range{0, 1, KESTRUNE_E_ARGUMENT}, Range{5, 2, KESTRUNE_E_ARGUMENT},
                           Range{6, 1, KESTRUNE_E_ARGUMENT}, Range{2, 0xFFFFFFFFu, KESTRUNE_E_ARGUMENT},
                           Range{1, 0, KESTRUNE_OK}, Range{9, 0, KESTRUNE_OK}}) {
        kestrune_export records[6] = {};
        records[0].size = sizeof(kestrune_export);
        kestrune_error err = freshError();
        EXPECT_EQ(kestrune_export_infos(pkg, r.first, r.count, records, &err), r.status)
            << r.first << "+" << r.count;
        if (r.status != KESTRUNE_OK) {
            // The records start zeroed and no export has number 0, so a number still 0 means that
            // nothing was filled in.
            EXPECT_EQ(records[0].number, 0u) << "filled on a refusal";
        }
    }
    kestrune_export records[2] = {};
    records[0].size = sizeof(kestrune_export);
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_export_infos(pkg, 5, 2, records, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_STREQ(err.message, "there are no exports 5 to 6: the package has 5");
}

TEST_F(ExportBulk, EachTextOfEveryExportInNumberOrder) {
    // The constants index the texts array below, so its order must follow theirs, from 0 for the
    // name to 3 for the file.
    for (int which = KESTRUNE_EXPORT_TEXT_NAME; which <= KESTRUNE_EXPORT_TEXT_FILE; ++which) {
        std::string want;
        for (uint32_t n = 1; n <= 5; ++n) {
            const kestrune_export e = one(pkg, n);
            const char* texts[] = {e.object_name, e.class_name, e.object_path, e.file};
            // Each text ends with its own NUL, the last one too, and nothing follows it; the
            // expected size counts them all.
            want += texts[which];
            want += '\0';
        }
        size_t got = 0;
        kestrune_error err = freshError();
        // Asked with no room: the size, and nothing written.
        std::vector<char> buf(want.size(), 'x');
        EXPECT_EQ(kestrune_export_texts(pkg, which, nullptr, 0, &got, &err), KESTRUNE_E_BUFFER);
        EXPECT_EQ(got, want.size());
        // One byte short must leave the buffer wholly untouched, not filled with the texts that
        // would fit.
        EXPECT_EQ(kestrune_export_texts(pkg, which, buf.data(), want.size() - 1, &got, &err),
                  KESTRUNE_E_BUFFER);
        EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(want.size(), 'x'));
        ASSERT_EQ(kestrune_export_texts(pkg, which, buf.data(), buf.size(), &got, &err), KESTRUNE_OK);
        EXPECT_EQ(std::string(buf.begin(), buf.end()), want) << which;
    }
    // The sample's own values, so that the order is not merely the same as the records'.
    std::vector<char> paths(200);
    size_t got = 0;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_export_texts(pkg, KESTRUNE_EXPORT_TEXT_PATH, paths.data(), paths.size(), &got, &err),
              KESTRUNE_OK);
    // Both strings are built with a length because the texts hold NULs. The sizes are 8 + 16 + 16
    // + 16 + 6 = 62 bytes, and the path that exports 2 and 4 share is given twice.
    EXPECT_EQ(std::string(paths.data(), got),
              std::string("Weapons\0Weapons.Rifle_D\0Weapons.Rifle_2\0Weapons.Rifle_D\0Rifle\0", got));
    // The first value on either side of the known texts, 0 to 3.
    EXPECT_EQ(kestrune_export_texts(pkg, 4, paths.data(), paths.size(), &got, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_export_texts(pkg, -1, paths.data(), paths.size(), &got, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_export_texts(nullptr, 0, paths.data(), paths.size(), &got, &err), KESTRUNE_E_ARGUMENT);
}

}  // namespace
