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
    out->moves.push_back(BulkOffsetMove{h.position, h.offsetInFile, uint32_t(to)});   // may throw
    storeU32(bytes + h.position + 12, uint32_t(to));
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

    // Inline headers that share a base other than the export's own, in chains: sorted by
    // position, each one's payload ends before the next one begins, as the engine writes
    // them one after the other.
    std::vector<uint8_t> sharedBase(found.size(), 0);
    {
        std::vector<uint32_t> order;
        for (uint32_t k = 0; k < found.size(); ++k)
            if (found[k].chainable) order.push_back(k);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return found[a].base < found[b].base;
        });
        size_t first = 0;
        while (first < order.size()) {
            size_t end = first + 1;
            while (end < order.size() && found[order[end]].base == found[order[first]].base) ++end;
            bool chained = end - first >= 2;
            for (size_t k = first; chained && k + 1 < end; ++k) {
                const BulkDataHeader& a = found[order[k]];
                chained = uint64_t(a.position) + kBulkHeaderSize + uint32_t(a.sizeOnDisk) <=
                          found[order[k + 1]].position;
            }
            for (size_t k = first; chained && k < end; ++k) sharedBase[order[k]] = 1;
            first = end;
        }
    }

    for (uint32_t k = 0; k < found.size(); ++k) {
        const BulkDataHeader& h = found[k];
        uint64_t to = 0;
        bool placed = false;
        if (h.kind == kBulkOwnPayload || sharedBase[k]) {
            // Its payload follows it, where the export now lies.
            to = place.newOffset + h.position + kBulkHeaderSize;
            placed = true;
        } else if (h.kind == kBulkElsewhere && place.unchanged) {
            // Laid out as the original: it points where the same byte went.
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
