// One export in two packages, compared beside its bulk data offsets.
#include "bulkdata/bulk_data_compare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void header(std::vector<uint8_t>& b, size_t at, uint32_t flags, uint32_t size, uint32_t offset) {
    put32(b, at, flags);
    put32(b, at + 4, size);
    put32(b, at + 8, size);
    put32(b, at + 12, offset);
}

// Both packages: one export of interest at `at`, and another export (index 7) at `other`,
// whose 0x40 payloads a header may point into.
struct Package {
    uint32_t at, other;
};

bool locate(void* context, uint32_t offset, uint32_t* index, uint32_t* into) {
    const Package* p = static_cast<const Package*>(context);
    if (offset < p->other || offset >= p->other + 100) return false;
    *index = 7;
    *into = offset - p->other;
    return true;
}

// The export (200 bytes) with an inline header at 20 and a 0x40 header at 100, as it lies
// at `p.at`; `stale` leaves the inline one pointing 8 bytes short, `otherInto` moves the
// 0x40 one's target.
std::vector<uint8_t> exportAt(const Package& p, bool stale = false, uint32_t otherInto = 10) {
    std::vector<uint8_t> b(200, 0xEE);
    header(b, 20, 0, 30, p.at + 36 - (stale ? 8 : 0));
    header(b, 100, 0x40, 8, p.other + otherInto);
    return b;
}

bool same(const std::vector<uint8_t>& x, Package& px, const std::vector<uint8_t>& y, Package& py) {
    const BulkDataSide a{x.data(), {px.at, 1000, 90000}, locate, &px};
    const BulkDataSide b{y.data(), {py.at, 1000, 90000}, locate, &py};
    return sameBesideBulkOffsets(a, b, x.size());
}

TEST(BulkDataCompare, AnExportThatOnlyMovedIsTheSame) {
    Package oldP{5000, 2000}, newP{5064, 2000};
    EXPECT_TRUE(same(exportAt(oldP), oldP, exportAt(newP), newP));
    Package bothMoved{5064, 2032};
    EXPECT_TRUE(same(exportAt(oldP), oldP, exportAt(bothMoved), bothMoved));
}

TEST(BulkDataCompare, StaleOffsetsOtherTargetsAndOtherBytesDiffer) {
    Package oldP{5000, 2000}, newP{5064, 2000};
    EXPECT_FALSE(same(exportAt(oldP), oldP, exportAt(newP, true), newP)) << "stale offset";
    EXPECT_FALSE(same(exportAt(oldP), oldP, exportAt(newP, false, 12), newP)) << "0x40 target";
    std::vector<uint8_t> edited = exportAt(newP);
    edited[199] = 0;
    EXPECT_FALSE(same(exportAt(oldP), oldP, edited, newP)) << "last byte";
    edited = exportAt(newP);
    put32(edited, 28, 31);   // the inline header's sizeOnDisk
    EXPECT_FALSE(same(exportAt(oldP), oldP, edited, newP)) << "payload size";
    // Without a way to place 0x40 payloads their offsets are compared as they are.
    const std::vector<uint8_t> x = exportAt(oldP), y = exportAt(Package{5064, 2032});
    const BulkDataSide a{x.data(), {5000, 1000, 90000}, nullptr, nullptr};
    const BulkDataSide b{y.data(), {5064, 1000, 90000}, nullptr, nullptr};
    EXPECT_FALSE(sameBesideBulkOffsets(a, b, x.size()));
}

}  // namespace
