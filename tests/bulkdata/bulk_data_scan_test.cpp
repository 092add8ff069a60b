// Finding bulk data headers in an export's bytes: which 16-byte windows count, of what
// kind, and what a checker counts as stale.
#include "bulkdata/bulk_data_scan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A header at `at` in `b`: flags, elementCount, sizeOnDisk, offsetInFile.
void header(std::vector<uint8_t>& b, size_t at, uint32_t flags, uint32_t count, uint32_t size,
            uint32_t offset) {
    put32(b, at, flags);
    put32(b, at + 4, count);
    put32(b, at + 8, size);
    put32(b, at + 12, offset);
}

// Bytes that hold no header anywhere: 0xEE never leaves a flags word of known bits.
std::vector<uint8_t> filler(size_t n) { return std::vector<uint8_t>(n, 0xEE); }

// The export lies at 1000 in a package whose export data run from 500 to 9000.
const BulkDataScope kScope{1000, 500, 9000};

struct Found {
    uint32_t position;
    BulkHeaderKind kind;
};

std::vector<Found> scan(const std::vector<uint8_t>& b, bool anyBase = false) {
    std::vector<BulkDataHeader> headers;
    scanBulkDataHeaders(b.data(), b.size(), kScope, anyBase, &headers);
    std::vector<Found> out;
    for (const BulkDataHeader& h : headers) out.push_back({h.position, h.kind});
    return out;
}

bool operator==(const Found& a, const Found& b) {
    return a.position == b.position && a.kind == b.kind;
}
std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << "{" << f.position << ", kind " << int(f.kind) << "}";
}

struct ScanCase {
    const char* why;
    uint32_t flags, count, size;
    int64_t offset;          // >= 0: absolute; < 0: the header's own end + 1000 + (-offset - 1)
    std::vector<Found> expect;
};

class ScanOneHeader : public ::testing::TestWithParam<ScanCase> {};

// One candidate at position 40 of a 200-byte export.
TEST_P(ScanOneHeader, KindOrNothing) {
    const ScanCase& c = GetParam();
    std::vector<uint8_t> b = filler(200);
    const uint32_t own = 1000 + 40 + 16;
    const uint32_t offset = c.offset >= 0 ? uint32_t(c.offset) : uint32_t(own + (-c.offset - 1));
    header(b, 40, c.flags, c.count, c.size, offset);
    EXPECT_EQ(scan(b), c.expect) << c.why;
}

INSTANTIATE_TEST_SUITE_P(BulkData, ScanOneHeader, ::testing::Values(
    ScanCase{"engine-written, flags 0", 0, 100, 100, -1, {{40, kBulkOwnPayload}}},
    ScanCase{"LZO payload (0x10)", 0x10, 400, 100, -1, {{40, kBulkOwnPayload}}},
    ScanCase{"payload up to the export's last byte", 0, 144, 144, -1, {{40, kBulkOwnPayload}}},
    ScanCase{"payload one byte past the export", 0, 145, 145, -1, {}},
    ScanCase{"empty payload (0x20)", 0x20, 0, 0, -1, {{40, kBulkOwnPayload}}},
    ScanCase{"stored payload not a multiple of its count", 0, 3, 100, -1, {}},
    ScanCase{"stored payload of no elements but 8 bytes", 0, 0, 8, -1, {}},
    ScanCase{"compressed: any sizes", 0x02, 3, 100, -1, {{40, kBulkOwnPayload}}},
    ScanCase{"other file (0x01): never a header here", 0x01, 100, 100, -1, {}},
    ScanCase{"0x11 is still another file", 0x11, 100, 100, -1, {}},
    ScanCase{"an unknown flag bit", 0x1000, 100, 100, -1, {}},
    ScanCase{"negative element count", 0, 0x80000000u, 100, -1, {}},
    ScanCase{"stale: 64 bytes behind its end", 0, 100, 100, 1056 - 64, {{40, kBulkOtherBase}}},
    ScanCase{"offset outside the export data", 0, 100, 100, 9500, {}},
    ScanCase{"stale LZO payload without the tag", 0x10, 100, 50, 1056 - 64, {}},
    ScanCase{"stale, every word a multiple of 256", 0, 256, 256, 1280, {}},
    ScanCase{"stale, nothing behind it", 0, 0, 0, 1056 - 64, {}},
    ScanCase{"stale, flagged unused", 0x20, 4, 4, 1056 - 64, {}},
    ScanCase{"offset below its own end", 0, 100, 100, 20, {}},
    ScanCase{"0x40 into another export", 0x40, 300, 300, 5000, {{40, kBulkElsewhere}}},
    ScanCase{"0x40 zlib, more than 1100 elements a byte", 0x42, 3000000, 100, 5000, {}},
    ScanCase{"0x40 zlib", 0x42, 30000, 100, 5000, {{40, kBulkElsewhere}}},
    ScanCase{"0x40 payload past the export data", 0x40, 300, 300, 8800, {}},
    ScanCase{"0x40 before the export data", 0x40, 10, 10, 100, {}}));

TEST(BulkDataScan, HeadersAtStartMiddleAndEnd) {
    std::vector<uint8_t> b = filler(300);
    header(b, 0, 0, 8, 8, 1000 + 16);           // payload 16..23
    header(b, 100, 0x10, 50, 20, 1000 + 116);   // payload 116..135
    header(b, 284, 0x20, 0, 0, 1000 + 300);     // the last 16 bytes, nothing behind
    EXPECT_EQ(scan(b), (std::vector<Found>{{0, kBulkOwnPayload}, {100, kBulkOwnPayload},
                                           {284, kBulkOwnPayload}}));
    BulkDataCheck check;
    EXPECT_EQ(checkBulkDataOffsets(b.data(), b.size(), kScope, &check), 0u);
    EXPECT_EQ(check.headers, 3u);
}

TEST(BulkDataScan, TooShortForAHeader) {
    for (size_t n : {0, 1, 15}) {
        std::vector<uint8_t> b(n, 0);
        EXPECT_TRUE(scan(b).empty()) << n;
    }
    std::vector<uint8_t> b = filler(16);
    header(b, 0, 0, 0, 0, 1016);
    EXPECT_EQ(scan(b), (std::vector<Found>{{0, kBulkOwnPayload}}));
}

TEST(BulkDataScan, AHeaderThatPointsAtItsPayloadWinsOverAnOverlappingOne) {
    // A tiny mip: elementCount 16 reads as a flags word, so the window 4 bytes on
    // (flags 16, count 16, size = the offset, offset = the payload's first word) would be
    // plausible in a large export. The real header keeps it out.
    std::vector<uint8_t> b = filler(8000);
    header(b, 8, 0, 16, 16, 1000 + 24);
    put32(b, 24, 1000 + 40 + 4);   // the payload's first word points into the export data
    EXPECT_EQ(scan(b), (std::vector<Found>{{8, kBulkOwnPayload}}));
}

TEST(BulkDataScan, HeadersFromAnotherPackageOnlyWhenAskedFor) {
    // Written at 70000 in their own package: outside this package's export data.
    std::vector<uint8_t> b = filler(200);
    header(b, 10, 0, 4, 4, 70000 + 26);
    header(b, 60, 0, 4, 4, 70000 + 76);
    EXPECT_TRUE(scan(b).empty());
    EXPECT_EQ(scan(b, true), (std::vector<Found>{{10, kBulkOtherBase}, {60, kBulkOtherBase}}));
    std::vector<BulkDataHeader> headers;
    scanBulkDataHeaders(b.data(), b.size(), kScope, true, &headers);
    EXPECT_EQ(headers[0].base, 70000);
    EXPECT_EQ(headers[1].base, 70000);
}

TEST(BulkDataScan, CheckCountsStaleInlineHeaders) {
    std::vector<uint8_t> b = filler(400);
    header(b, 20, 0, 10, 10, 1000 + 36);         // right
    header(b, 100, 0, 10, 10, 1000 + 116 - 64);  // stale: the export moved 64 bytes on
    header(b, 200, 0x10, 10, 10, 1000 + 216 - 64);
    put32(b, 216, 0x9E2A83C1);                   // an LZO stream begins with the tag
    header(b, 300, 0x40, 10, 10, 600);           // elsewhere: not counted
    BulkDataCheck check;
    EXPECT_EQ(checkBulkDataOffsets(b.data(), b.size(), kScope, &check), 2u);
    EXPECT_EQ(check.headers, 3u);
    EXPECT_EQ(check.stale, 2u);
    EXPECT_EQ(check.firstStale, 100u);
    EXPECT_EQ(check.firstStaleOffset, 1052u);
}

TEST(BulkDataScan, FindsEveryHeaderWhateverItsAlignment) {
    // Runs of zeros and small words around headers at every position modulo 8 and across
    // the ends of the eight-byte steps the scan takes.
    for (uint32_t shift = 0; shift < 16; ++shift) {
        std::vector<uint8_t> b(160, 0);
        for (size_t i = 0; i < b.size(); i += 3) b[i] = uint8_t(0x11 * (i % 5) + 1);
        const uint32_t at = 2 + shift * 7;
        header(b, at, 0, 4, 4, 1000 + at + 16);
        EXPECT_EQ(scan(b), (std::vector<Found>{{at, kBulkOwnPayload}})) << at;
    }
}

TEST(BulkDataScan, ZerosHoldNoHeader) {
    EXPECT_TRUE(scan(std::vector<uint8_t>(4096, 0)).empty());
    EXPECT_TRUE(scan(std::vector<uint8_t>(4096, 0), true).empty());
}

}  // namespace
