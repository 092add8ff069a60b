// Moving bulk data offsets to a new layout: see bulk_data_rewrite.h.
#include "bulkdata/bulk_data_rewrite.h"

#include <algorithm>
#include <new>

#include "package/byte_reader.h"

int prepareBulkDataLayout(BulkDataLayout* layout) {
    layout->byOldOffset.clear();
    layout->dataBegin = layout->dataEnd = 0;
    try {
        for (uint32_t i = 0; i < layout->places.size(); ++i)
            if (layout->places[i].oldSize > 0) layout->byOldOffset.push_back(i);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const std::vector<BulkExportPlace>& places = layout->places;
    std::sort(layout->byOldOffset.begin(), layout->byOldOffset.end(),
              [&](uint32_t a, uint32_t b) {
                  return places[a].oldOffset != places[b].oldOffset
                             ? places[a].oldOffset < places[b].oldOffset
                             : a < b;
              });
    bool first = true;
    for (uint32_t i : layout->byOldOffset) {
        const uint64_t begin = places[i].oldOffset, end = begin + places[i].oldSize;
        if (first || begin < layout->dataBegin) layout->dataBegin = begin;
        if (first || end > layout->dataEnd) layout->dataEnd = end;
        first = false;
    }
    return 0;
}

bool mapOldPosition(const BulkDataLayout& layout, uint64_t old, uint64_t bytes, uint64_t* out) {
    const std::vector<BulkExportPlace>& places = layout.places;
    const std::vector<uint32_t>& order = layout.byOldOffset;
    // The last export starting at or before `old`.
    auto it = std::upper_bound(order.begin(), order.end(), old,
                               [&](uint64_t x, uint32_t i) { return x < places[i].oldOffset; });
    if (it == order.begin()) return false;
    const BulkExportPlace& p = places[*(it - 1)];
    const uint64_t into = old - p.oldOffset;
    if (!p.unchanged || into > p.oldSize || bytes > p.oldSize - into) return false;
    *out = p.newOffset + into;
    return true;
}

namespace {

void writeOffset(uint8_t* bytes, const BulkDataHeader& h, uint64_t to, BulkExportReport* out) {
    if (to == h.offsetInFile) return;
    storeU32(bytes + h.position + 12, uint32_t(to));
    out->moves.push_back(BulkOffsetMove{h.position, h.offsetInFile, uint32_t(to)});
    ++out->moved;
}

}  // namespace

uint32_t moveBulkDataOffsets(uint8_t* bytes, size_t size, const BulkDataLayout& layout,
                             uint32_t index, BulkExportReport* out) {
    out->moved = 0;
    out->moves.clear();
    out->unplaced.clear();
    if (index >= layout.places.size()) return 0;
    const BulkExportPlace& place = layout.places[index];
    const BulkDataScope scope{place.oldOffset, layout.dataBegin, layout.dataEnd};
    std::vector<BulkDataHeader> found;
    if (scanBulkDataHeaders(bytes, size, scope, true, &found) == 0) return 0;

    // How many inline headers share each base other than the export's own.
    std::vector<int64_t> bases;
    for (const BulkDataHeader& h : found)
        if (h.kind == kBulkOtherBase) bases.push_back(h.base);
    std::sort(bases.begin(), bases.end());
    auto shared = [&](int64_t base) {
        const auto range = std::equal_range(bases.begin(), bases.end(), base);
        return range.second - range.first >= 2;
    };

    for (const BulkDataHeader& h : found) {
        const uint64_t ownEnd = place.newOffset + h.position + kBulkHeaderSize;
        uint64_t to = 0;
        bool placed = false;
        if (h.kind == kBulkOwnPayload || (h.kind == kBulkOtherBase && shared(h.base))) {
            to = ownEnd;
            placed = true;
        } else if (h.kind == kBulkElsewhere && place.unchanged) {
            placed = mapOldPosition(layout, h.offsetInFile, uint32_t(h.sizeOnDisk), &to);
        }
        // Offsets are 32-bit words: a position past them cannot be written.
        if (placed && to <= 0x7FFFFFFF) {
            writeOffset(bytes, h, to, out);
        } else if (h.inExportData) {
            out->unplaced.push_back(h);
        }
    }
    return out->moved;
}
