// Moving bulk data offsets to a new layout, one export's bytes at a time: which headers are
// placed, where they point afterwards, and which are reported and left alone.
#include "bulkdata/bulk_data_rewrite.h"

#include <gtest/gtest.h>

namespace {

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void header(std::vector<uint8_t>& b, size_t at, uint32_t flags, uint32_t count, uint32_t size,
            uint32_t offset) {
    put32(b, at, flags);
    put32(b, at + 4, count);
    put32(b, at + 8, size);
    put32(b, at + 12, offset);
}

// Three exports of 1000 bytes at 2000, 3000, 4000 in the original package; export 0 grew
// by 100 bytes, so exports 1 and 2 (unchanged) now lie at 3100 and 4100.
BulkDataLayout threeExports(bool middleUnchanged = true) {
    BulkDataLayout layout;
    layout.places = {{2000, 1000, 2000, false}, {3000, 1000, 3100, middleUnchanged},
                     {4000, 1000, 4100, true}};
    EXPECT_EQ(prepareBulkDataLayout(&layout), 0);
    return layout;
}

std::vector<uint8_t> filler(size_t n) { return std::vector<uint8_t>(n, 0xEE); }

TEST(BulkDataRewrite, LayoutMapsBytesOfUnchangedExportsOnly) {
    const BulkDataLayout layout = threeExports();
    EXPECT_EQ(layout.dataBegin, 2000u);
    EXPECT_EQ(layout.dataEnd, 5000u);
    uint64_t to = 0;
    EXPECT_TRUE(mapOldPosition(layout, 3000, 10, &to));
    EXPECT_EQ(to, 3100u);
    EXPECT_TRUE(mapOldPosition(layout, 4999, 1, &to));
    EXPECT_EQ(to, 5099u);
    EXPECT_TRUE(mapOldPosition(layout, 5000, 0, &to));   // an empty payload at the very end
    EXPECT_EQ(to, 5100u);
    EXPECT_FALSE(mapOldPosition(layout, 2500, 1, &to));   // in the edited export
    EXPECT_FALSE(mapOldPosition(layout, 3990, 20, &to));  // runs into the next export
    EXPECT_FALSE(mapOldPosition(layout, 1999, 0, &to));
    EXPECT_FALSE(mapOldPosition(layout, 5001, 0, &to));
}

TEST(BulkDataRewrite, UnchangedExportFollowsItsBytes) {
    const BulkDataLayout layout = threeExports();
    std::vector<uint8_t> b = filler(1000);
    header(b, 0, 0, 100, 100, 3016);         // inline at the start
    header(b, 500, 0x10, 400, 200, 3516);    // LZO, in the middle
    header(b, 984, 0x20, 0, 0, 4000);        // unused, the last 16 bytes
    header(b, 300, 0x40, 10, 10, 4100);      // into export 2 (unchanged)
    header(b, 400, 0x40, 10, 10, 2100);      // into export 0 (edited): not placed
    header(b, 700, 0x01, 10, 10, 3716);      // another file: never touched
    const std::vector<uint8_t> before = b;
    BulkExportReport report;
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 1, &report), 4u);
    EXPECT_EQ(get32(b, 12), 3116u);
    EXPECT_EQ(get32(b, 512), 3616u);
    EXPECT_EQ(get32(b, 996), 4100u);
    EXPECT_EQ(get32(b, 312), 4200u);
    EXPECT_EQ(get32(b, 412), 2100u);
    EXPECT_EQ(get32(b, 712), 3716u);
    ASSERT_EQ(report.unplaced.size(), 1u);
    EXPECT_EQ(report.unplaced[0].position, 400u);
    ASSERT_EQ(report.moves.size(), 4u);
    EXPECT_EQ(report.moves[0].position, 0u);
    EXPECT_EQ(report.moves[0].from, 3016u);
    EXPECT_EQ(report.moves[0].to, 3116u);
    // Only the four offset words changed.
    size_t changed = 0;
    for (size_t i = 0; i < b.size(); ++i) changed += b[i] != before[i];
    EXPECT_LE(changed, 16u);
}

TEST(BulkDataRewrite, EditedExportHeadersByOwnPayloadOrSharedBase) {
    // Export 0 grew by 100 bytes in front of two of its three headers; the first one still
    // sits where it sat.
    const BulkDataLayout layout = threeExports();
    std::vector<uint8_t> b = filler(1100);
    header(b, 10, 0, 20, 20, 2026);               // own payload where the export lay
    header(b, 600, 0, 50, 50, 2000 + 500 + 16);   // sat at 500: moved by 100
    header(b, 800, 0x10, 90, 30, 2000 + 700 + 16);  // sat at 700
    put32(b, 816, 0x9E2A83C1);                    // its LZO stream's tag
    header(b, 900, 0, 8, 8, 2000 + 850 + 16);     // sat at 850 but moved by 50: alone
    header(b, 950, 0x40, 4, 4, 3500);             // 0x40 in an edited export: not placed
    BulkExportReport report;
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 0, &report), 2u);
    EXPECT_EQ(get32(b, 22), 2026u);   // already right: not counted as moved
    EXPECT_EQ(get32(b, 612), 2616u);
    EXPECT_EQ(get32(b, 812), 2816u);
    EXPECT_EQ(get32(b, 912), 2866u);
    EXPECT_EQ(get32(b, 962), 3500u);
    ASSERT_EQ(report.unplaced.size(), 2u);
    EXPECT_EQ(report.unplaced[0].position, 900u);
    EXPECT_EQ(report.unplaced[1].position, 950u);
}

TEST(BulkDataRewrite, ExportFromAnotherPackage) {
    // Two headers written for a place at 90000 of another package; a third alone points
    // outside the export data and is neither placed nor reported.
    const BulkDataLayout layout = threeExports();
    std::vector<uint8_t> b = filler(1000);
    header(b, 100, 0, 10, 10, 90000 + 116);
    header(b, 300, 0x10, 10, 5, 90000 + 316);
    put32(b, 316, 0x9E2A83C1);   // an LZO payload is a compressed stream
    header(b, 500, 0, 10, 10, 77777);
    BulkExportReport report;
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 0, &report), 2u);
    EXPECT_EQ(get32(b, 112), 2116u);
    EXPECT_EQ(get32(b, 312), 2316u);
    EXPECT_EQ(get32(b, 512), 77777u);
    EXPECT_TRUE(report.unplaced.empty());
}

TEST(BulkDataRewrite, SmallNumbersOfPropertyDataAreNoForeignHeaders) {
    // Words as a material's properties hold them: two windows read as LZO headers sharing
    // the base 46, and two stored ones sharing the base 200 (before any export of a package).
    const BulkDataLayout layout = threeExports();
    std::vector<uint8_t> b = filler(1000);
    header(b, 108, 0x10, 0xF1, 0x10B, 108 + 16 + 46);
    header(b, 400, 0x10, 0x20, 0x30, 400 + 16 + 46);
    header(b, 600, 0, 4, 4, 600 + 16 + 200);
    header(b, 700, 0, 4, 4, 700 + 16 + 200);
    const std::vector<uint8_t> before = b;
    BulkExportReport report;
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 0, &report), 0u);
    EXPECT_EQ(b, before);
    EXPECT_TRUE(report.unplaced.empty());
}

TEST(BulkDataRewrite, ACompressedPayloadWithoutTheTagIsNoPartOfAChain) {
    const BulkDataLayout layout = threeExports();
    std::vector<uint8_t> b = filler(1000);
    header(b, 100, 0, 10, 10, 2000 - 40 + 116);
    header(b, 300, 0x10, 10, 5, 2000 - 40 + 316);
    BulkExportReport report;
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 0, &report), 0u);
    put32(b, 316, 0x9E2A83C1);
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 0, &report), 2u);
}

TEST(BulkDataRewrite, SharedBaseOnlyForAChain) {
    // Two headers sharing a base, but the first one's payload runs over the second: no
    // chain the engine writes.
    const BulkDataLayout layout = threeExports();
    std::vector<uint8_t> b = filler(1000);
    header(b, 100, 0, 300, 300, 2000 - 40 + 116);
    header(b, 200, 0, 8, 8, 2000 - 40 + 216);
    BulkExportReport report;
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 0, &report), 0u);
    EXPECT_EQ(report.unplaced.size(), 2u);
}

TEST(BulkDataRewrite, InPlaceLayoutChangesNothing) {
    BulkDataLayout layout;
    layout.places = {{2000, 1000, 2000, true}, {3000, 1000, 3000, true}};
    ASSERT_EQ(prepareBulkDataLayout(&layout), 0);
    std::vector<uint8_t> b = filler(1000);
    header(b, 40, 0, 10, 10, 3056);
    header(b, 80, 0x40, 10, 10, 2500);
    const std::vector<uint8_t> before = b;
    BulkExportReport report;
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 1, &report), 0u);
    EXPECT_EQ(b, before);
    EXPECT_TRUE(report.unplaced.empty());
    EXPECT_EQ(moveBulkDataOffsets(b.data(), b.size(), layout, 7, &report), 0u);
}

}  // namespace
