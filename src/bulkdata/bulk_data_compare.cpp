// Comparing an export's data beside its bulk data offsets: see bulk_data_compare.h.
#include "bulkdata/bulk_data_compare.h"

#include <cstring>
#include <vector>

namespace {

// Whether the two headers (at one position) point at their payloads alike.
bool pointAlike(const BulkDataSide& a, const BulkDataHeader& x, const BulkDataSide& b,
                const BulkDataHeader& y) {
    if (x.flags != y.flags || x.elementCount != y.elementCount || x.sizeOnDisk != y.sizeOnDisk ||
        x.kind != y.kind)
        return false;
    if (x.kind == kBulkOwnPayload) return true;
    if (x.kind != kBulkElsewhere || !a.locate || !b.locate) return false;
    uint32_t ia = 0, ib = 0, da = 0, db = 0;
    return a.locate(a.context, x.offsetInFile, &ia, &da) &&
           b.locate(b.context, y.offsetInFile, &ib, &db) && ia == ib && da == db;
}

}  // namespace

bool sameBesideBulkOffsets(const BulkDataSide& a, const BulkDataSide& b, size_t size) {
    std::vector<BulkDataHeader> xs, ys;
    scanBulkDataHeaders(a.bytes, size, a.scope, false, &xs);
    scanBulkDataHeaders(b.bytes, size, b.scope, false, &ys);
    // The offset words that may differ, in position order.
    std::vector<size_t> skip;
    size_t j = 0;
    for (const BulkDataHeader& x : xs) {
        while (j < ys.size() && ys[j].position < x.position) ++j;
        if (j < ys.size() && ys[j].position == x.position && pointAlike(a, x, b, ys[j]))
            skip.push_back(size_t(x.position) + 12);
    }
    size_t at = 0;
    for (const size_t word : skip) {
        if (std::memcmp(a.bytes + at, b.bytes + at, word - at) != 0) return false;
        at = word + 4;
    }
    return std::memcmp(a.bytes + at, b.bytes + at, size - at) == 0;
}
