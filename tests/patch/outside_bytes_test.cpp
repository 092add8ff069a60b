// The bytes outside the header and the exports' data: where the stretches lie and what each
// follows, and how two packages' stretches are told apart.
#include "patch/outside_bytes.h"

#include <cstdlib>

#include "support/test_support.h"

namespace {

// Exports (offset, size) in table order; the header is what lies before export 1's data.
struct Layout {
    std::vector<std::pair<uint32_t, uint32_t>> exports;
};

// Overwrites the table pointer without freeing it, so info must be fresh or already released. The
// caller frees the table with releaseUpkInfo.
void fill(UpkInfo* info, const Layout& layout) {
    info->exportCount = uint32_t(layout.exports.size());
    // Zeroed memory leaves each entry's extra words null for the release; the spare entry keeps
    // the request above zero bytes when the layout has no exports.
    info->exportTable =
        static_cast<ExportEntry*>(std::calloc(layout.exports.size() + 1, sizeof(ExportEntry)));
    for (size_t i = 0; i < layout.exports.size(); ++i) {
        info->exportTable[i].serialOffset = layout.exports[i].first;
        info->exportTable[i].serialSize = layout.exports[i].second;
    }
}

struct StretchCase {
    const char* why;
    Layout layout;
    uint64_t fileSize;
    std::vector<OutsideStretch> expect;
};

TEST(OutsideBytes, StretchesAreFoundInFileOrderAndNamedByWhatTheyFollow) {
    // An expected stretch is start, end (exclusive) and the 1-based number of the export it
    // follows. In the fourth case the data lie as 100-110, 110-126 and 130-135, so 126-130 follows
    // export 3, though export 2 is the last in file order. In the fifth, export 3 would run from
    // 115 to 165 but the file ends at 150, so no stretch follows it.
    const StretchCase cases[] = {
        {"back to back, nothing after", {{{100, 10}, {110, 20}}}, 130, {}},
        {"8 bytes after the last export", {{{100, 10}, {110, 20}}}, 138, {{130, 138, kAfterAll}}},
        {"a gap between two exports", {{{100, 10}, {114, 20}}}, 134, {{110, 114, 1}}},
        {"data out of table order: the gap follows export 3's data",
         {{{100, 10}, {130, 5}, {110, 16}}}, 140, {{126, 130, 3}, {135, 140, kAfterAll}}},
        {"an empty export covers nothing; data past the end are cut off",
         {{{100, 10}, {120, 0}, {115, 50}}}, 150, {{110, 115, 1}}},
    };
    for (const StretchCase& c : cases) {
        UpkInfo info;
        fill(&info, c.layout);
        const std::vector<OutsideStretch> got = outsideStretches(&info, c.fileSize);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.expect.size()) << c.why;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.expect[i].start) << c.why;
            EXPECT_EQ(got[i].end, c.expect[i].end) << c.why;
            EXPECT_EQ(got[i].after, c.expect[i].after) << c.why;
        }
        releaseUpkInfo(&info);
    }
}

TEST(OutsideBytes, DifferingStretchesAreReportedByWhatTheyFollow) {
    // 100 header bytes, export 1 at 100 (10 bytes), a 4-byte gap, export 2 at 114 (6 bytes).
    std::vector<uint8_t> old(120, 0x11);
    std::vector<uint8_t> changed = old;
    // The gap is 110-114, so byte 112 is its byte 2; the report's hex starts there and shows the
    // two bytes left, 1111 against ab11.
    changed[112] = 0xAB;                                   // inside the gap
    changed.insert(changed.end(), {0xC0, 0xFF, 0xEE});     // and 3 bytes after the last
    TempFile a(old), b(changed);
    UpkInfo x, y;
    fill(&x, {{{100, 10}, {114, 6}}});
    fill(&y, {{{100, 10}, {114, 6}}});
    PackageDiff diff;
    // Export 2 ends at 120, the old file's size, so the old side has no last stretch and reports
    // "none".
    ASSERT_EQ(compareOutsideBytes(&x, a.get(), old.size(), &y, b.get(), changed.size(), &diff), 0);
    ASSERT_EQ(diff.header.size(), 2u);
    EXPECT_EQ(diff.header[0].field, "bytes after export 1's data");
    EXPECT_EQ(diff.header[0].oldValue, "4 bytes, from byte 2: 1111");
    EXPECT_EQ(diff.header[0].newValue, "4 bytes, from byte 2: ab11");
    EXPECT_EQ(diff.header[1].field, "bytes after the last export");
    EXPECT_EQ(diff.header[1].oldValue, "none");
    EXPECT_EQ(diff.header[1].newValue, "3 bytes: c0ffee");

    PackageDiff same;
    ASSERT_EQ(compareOutsideBytes(&x, a.get(), old.size(), &x, a.get(), old.size(), &same), 0);
    EXPECT_TRUE(same.header.empty());
    releaseUpkInfo(&x);
    releaseUpkInfo(&y);
}

}  // namespace
