// Any export bytes under any move of a layout of up to six exports, through the bulk data
// rewrite: no out-of-bounds access; only the offset words of the headers it reports moved
// change, each to the value reported; an export in which the scan finds no header comes out
// byte for byte; and rewriting the result again, every export now unchanged in its new
// place, changes nothing more.
//
// Input: byte 0 the export count (1 + b % 6); two words, the old and the new export data
// start; for each export its old size and its new size (16-bit words, modulo 4096); then the exports'
// bytes as they are written, one after another (zeros where the input ends).
#include <cstring>
#include <vector>

#include "bulkdata/bulk_data_rewrite.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kLayoutStart = 9;
constexpr uint32_t kLargestExport = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kLayoutStart) return 0;
    const uint32_t count = 1 + data[0] % 6;
    const uint32_t oldStart = peekU32(data, size, 1) % 0x40000000u;
    const uint32_t newStart = peekU32(data, size, 5) % 0x40000000u;
    size_t pos = kLayoutStart;
    BulkDataLayout layout;
    std::vector<size_t> newSizes;
    uint64_t oldAt = oldStart, newAt = newStart;
    for (uint32_t i = 0; i < count; ++i) {
        // Sizes below 4 KiB: larger exports cost time and find nothing new.
        const uint32_t oldSize = peekU16(data, size, pos) % kLargestExport;
        const uint32_t newSize = peekU16(data, size, pos + 2) % kLargestExport;
        pos += 4;
        layout.places.push_back(BulkExportPlace{oldAt, oldSize, newAt, oldSize == newSize});
        newSizes.push_back(newSize);
        oldAt += oldSize;
        newAt += newSize;
    }
    FUZZ_CHECK(prepareBulkDataLayout(&layout) == 0, "layout");
    std::vector<std::vector<uint8_t>> exports(count), written(count);
    for (uint32_t i = 0; i < count; ++i) {
        exports[i].assign(newSizes[i], 0);
        const size_t take = pos < size ? std::min(size - pos, newSizes[i]) : 0;
        if (take) std::memcpy(exports[i].data(), data + pos, take);
        pos += take;
    }

    for (uint32_t i = 0; i < count; ++i) {
        written[i] = exports[i];
        BulkExportReport report;
        const uint32_t moved =
            moveBulkDataOffsets(written[i].data(), written[i].size(), layout, i, &report);
        FUZZ_CHECK(moved == report.moved && moved == report.moves.size(), "move count");
        std::vector<uint8_t> mayChange(written[i].size(), 0);
        for (const BulkOffsetMove& m : report.moves) {
            FUZZ_CHECK(uint64_t(m.position) + 16 <= written[i].size(), "move outside the export");
            uint32_t value;
            std::memcpy(&value, written[i].data() + m.position + 12, 4);
            FUZZ_CHECK(value == m.to && m.to != m.from, "move not written as reported");
            std::memset(mayChange.data() + m.position + 12, 1, 4);
        }
        for (size_t k = 0; k < written[i].size(); ++k)
            FUZZ_CHECK(mayChange[k] || written[i][k] == exports[i][k],
                       "byte " + std::to_string(k) + " of export " + std::to_string(i) +
                           " changed outside a reported offset");
        std::vector<BulkDataHeader> found;
        const BulkDataScope scope{layout.places[i].oldOffset, layout.dataBegin, layout.dataEnd};
        if (scanBulkDataHeaders(exports[i].data(), exports[i].size(), scope, true, &found) == 0)
            FUZZ_CHECK(written[i] == exports[i], "an export without headers changed");
    }

    // The written package read as the original of a layout that keeps everything in place.
    BulkDataLayout again;
    for (uint32_t i = 0; i < count; ++i) {
        const BulkExportPlace& p = layout.places[i];
        again.places.push_back(BulkExportPlace{p.newOffset, newSizes[i], p.newOffset, true});
    }
    FUZZ_CHECK(prepareBulkDataLayout(&again) == 0, "layout");
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> twice = written[i];
        BulkExportReport report;
        moveBulkDataOffsets(twice.data(), twice.size(), again, i, &report);
        FUZZ_CHECK(twice == written[i], "a second rewrite changed export " + std::to_string(i));
    }
    return 0;
}
