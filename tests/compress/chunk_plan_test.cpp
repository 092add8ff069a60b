// Chunk planning: whole exports up to about 1 MiB per chunk from the end of the generation
// block, a larger export alone, and a table that lies changes only where chunks end.
#include <vector>

#include "compress/chunk_plan.h"
#include "support/test_support.h"

namespace {

// Runs the planner over small hand-written export tables and compares the chunks as offset and
// size pairs. Each case gives the start of the range, the package size and the exports; the chunks
// expected run from that start to the package end without a gap.
constexpr uint32_t MiB = 1u << 20;

struct Span {
    uint32_t offset, size;
    // Needed by the EXPECT_EQ on whole vectors of spans.
    bool operator==(const Span& o) const { return offset == o.offset && size == o.size; }
};

struct PlanCase {
    const char* why;
    uint32_t start;
    uint32_t packageSize;
    std::vector<Span> exports;   // serialOffset, serialSize
    std::vector<Span> expect;
};

class PlanChunks : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanChunks, CutsAtExportBoundaries) {
    const PlanCase& c = GetParam();
    UpkInfo info;
    std::vector<ExportEntry> table(c.exports.size());
    for (size_t i = 0; i < c.exports.size(); ++i) {
        table[i].serialOffset = c.exports[i].offset;
        table[i].serialSize = c.exports[i].size;
    }
    info.exportCount = uint32_t(table.size());
    info.exportTable = table.empty() ? nullptr : table.data();
    ChunkPlan plan;
    const int rc = planChunks(&info, c.start, c.packageSize, &plan);
    // Cleared ahead of the assertion, because ASSERT_EQ returns on failure and info would go out
    // of scope still pointing into the vector.
    info.exportTable = nullptr;   // the vector owns it
    ASSERT_EQ(rc, 0) << c.why;
    std::vector<Span> got;
    for (uint32_t i = 0; i < plan.count; ++i)
        got.push_back(Span{plan.chunks[i].offset, plan.chunks[i].size});
    EXPECT_EQ(got, c.expect) << c.why;
}

// In the second case two exports make 800000 bytes, below 1048576, and a third would make 1200000,
// so the cut falls at 800100. In the first, the chunk's 4900 bytes are 900 of tables and 4000 of
// exports.
INSTANTIATE_TEST_SUITE_P(Compress, PlanChunks, ::testing::Values(
    PlanCase{"small exports fill one chunk with the tables", 100, 5000,
             {{1000, 2000}, {3000, 2000}}, {{100, 4900}}},
    PlanCase{"a chunk ends at the last export that fits in 1 MiB", 100, 100 + 3 * 400000,
             {{100, 400000}, {400100, 400000}, {800100, 400000}},
             {{100, 800000}, {800100, 400000}}},
    PlanCase{"a larger export has a chunk of its own", 100, 100 + 1000 + 3 * MiB + 10,
             {{1100, 3 * MiB}, {1100 + 3 * MiB, 10}},
             {{100, 1000}, {1100, 3 * MiB}, {1100 + 3 * MiB, 10}}},
    PlanCase{"tables above 1 MiB: the first chunk holds them alone", 100, 2 * MiB + 100 + 50,
             {{2 * MiB + 100, 50}}, {{100, 2 * MiB}, {2 * MiB + 100, 50}}},
    PlanCase{"no exports: one chunk", 100, 300, {}, {{100, 200}}},
    PlanCase{"exports out of order, overlapping and outside the file", 100, 1000,
             {{900, 50}, {500, 700}, {0, 10}, {5000, 10}, {600, 100}},
             {{100, 900}}}));

TEST(PlanChunksRefuses, AnEmptyRange) {
    UpkInfo info;
    ChunkPlan plan;
    EXPECT_EQ(planChunks(&info, 100, 100, &plan), -1);
    // With the start past the end, an unsigned 50 - 100 would wrap to a huge size instead of going
    // negative.
    EXPECT_EQ(planChunks(&info, 100, 50, &plan), -1);
}

}  // namespace
