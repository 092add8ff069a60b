// diff's look at an export beside its bulk data offsets: see moved_export.h.
#include "patch/moved_export.h"

#include <algorithm>

#include "bulkdata/bulk_data_compare.h"
#include "platform/platform.h"

namespace {

// Decides whether two exports of one size differ only in their recognised bulk data offsets.
// sameBesideMovedOffsets fills each package's ExportPlaces on first use, reads both exports whole
// and hands them to sameBesideBulkOffsets, with locate as the callback that turns a file offset
// into an export and a position inside it. locate depends on the sorted order that indexPlaces
// makes.
void indexPlaces(const UpkInfo* info, ExportPlaces* places) {
    places->info = info;
    places->byOffset.clear();
    for (uint32_t i = 0; info->exportTable && i < info->exportCount; ++i)
        if (info->exportTable[i].serialSize > 0) places->byOffset.push_back(i);
    const ExportEntry* table = info->exportTable;
    std::sort(places->byOffset.begin(), places->byOffset.end(), [&](uint32_t a, uint32_t b) {
        return table[a].serialOffset != table[b].serialOffset
                   ? table[a].serialOffset < table[b].serialOffset
                   : a < b;
    });
    bool first = true;
    for (const uint32_t i : places->byOffset) {
        // The sum is made in 64 bits, so a range near the top of the 32-bit offsets does not wrap.
        // The end is kept as a maximum, since with overlapping ranges the last start need not have
        // the last end.
        const uint64_t begin = table[i].serialOffset, end = begin + table[i].serialSize;
        if (first || begin < places->dataBegin) places->dataBegin = begin;
        if (first || end > places->dataEnd) places->dataEnd = end;
        first = false;
    }
}

bool locate(void* context, uint32_t offset, uint32_t* exportIndex, uint32_t* into) {
    const ExportPlaces* places = static_cast<const ExportPlaces*>(context);
    const ExportEntry* table = places->info->exportTable;
    // Finds the first export that starts behind `offset`; the one before it is the candidate. With
    // an export of 50 bytes at 100 and the next at 200, offset 120 gives 20 bytes into the first,
    // while 160 lies in the gap and fails.
    auto it = std::upper_bound(places->byOffset.begin(), places->byOffset.end(), offset,
                               [&](uint32_t x, uint32_t i) { return x < table[i].serialOffset; });
    if (it == places->byOffset.begin()) return false;
    const ExportEntry& e = table[*(it - 1)];
    if (offset - e.serialOffset >= e.serialSize) return false;
    *exportIndex = *(it - 1);
    *into = offset - e.serialOffset;
    return true;
}

bool readRange(FILE* f, uint64_t offset, std::vector<uint8_t>* out) {
    return out->empty() || (seekFile(f, offset) == 0 &&
                            readFile(out->data(), out->size(), f) == out->size());
}

}  // namespace

int sameBesideMovedOffsets(const UpkInfo* oldInfo, FILE* oldFile, ExportPlaces* oldPlaces,
                           const UpkInfo* newInfo, FILE* newFile, ExportPlaces* newPlaces,
                           uint32_t index) {
    // `info` doubles as the mark that the places are filled, so one ExportPlaces must stay with
    // one package and its unchanged export table.
    if (!oldPlaces->info) indexPlaces(oldInfo, oldPlaces);
    if (!newPlaces->info) indexPlaces(newInfo, newPlaces);
    const ExportEntry& x = oldInfo->exportTable[index];
    const ExportEntry& y = newInfo->exportTable[index];
    if (x.serialSize != y.serialSize) return 0;
    std::vector<uint8_t> a(x.serialSize), b(y.serialSize);
    if (!readRange(oldFile, x.serialOffset, &a) || !readRange(newFile, y.serialOffset, &b))
        return -1;
    const BulkDataSide sa{a.data(), {x.serialOffset, oldPlaces->dataBegin, oldPlaces->dataEnd},
                          locate, oldPlaces};
    const BulkDataSide sb{b.data(), {y.serialOffset, newPlaces->dataBegin, newPlaces->dataEnd},
                          locate, newPlaces};
    return sameBesideBulkOffsets(sa, sb, a.size()) ? 1 : 0;
}
