// The writer's bulk data pass: see bulk_data_pass.h.
#include "repack/bulk_data_pass.h"

#include <new>

// Carries every export's old and new place through the writing of a package, so that bulk data
// offsets can be moved to match. beginBulkDataPass comes first, since it sizes and resets both
// arrays; placeUnchanged can then override single places before layBulkDataPass adds the new
// offsets and prepares the layout. During writing, moveLoadedOffsets uses that layout and fills
// one report per export, which summarizeBulkData finally joins.
int beginBulkDataPass(BulkDataPass* pass, const UpkInfo* original) {
    try {
        pass->layout.places.assign(original->exportCount, BulkExportPlace{0, 0, 0, false});
        pass->reports.assign(original->exportCount, BulkExportReport());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (uint32_t i = 0; i < original->exportCount; ++i) {
        const ExportEntry& e = original->exportTable[i];
        pass->layout.places[i].oldOffset = e.serialOffset;
        pass->layout.places[i].oldSize = e.serialSize;
    }
    return 0;
}

int layBulkDataPass(BulkDataPass* pass, const UpkInfo* placed) {
    if (placed->exportCount != pass->layout.places.size()) return -1;
    for (uint32_t i = 0; i < placed->exportCount; ++i) {
        BulkExportPlace& p = pass->layout.places[i];
        p.newOffset = placed->exportTable[i].serialOffset;
        // A mark set by placeUnchanged is kept; otherwise equal sizes decide: 500 bytes before and
        // after give true, 500 and then 520 leave it false.
        p.unchanged = p.unchanged || placed->exportTable[i].serialSize == p.oldSize;
    }
    return prepareBulkDataLayout(&pass->layout);
}

void placeUnchanged(BulkDataPass* pass, uint32_t index, uint64_t from, uint64_t size) {
    if (index >= pass->layout.places.size()) return;
    pass->layout.places[index].oldOffset = from;
    pass->layout.places[index].oldSize = size;
    pass->layout.places[index].unchanged = true;
}

void moveLoadedOffsets(void* context, uint32_t index, uint8_t* bytes, size_t size) {
    BulkDataPass* pass = static_cast<BulkDataPass*>(context);
    if (index >= pass->reports.size()) return;
    try {
        // Each call hands over only its own export's report, so threads holding different exports
        // do not share one.
        moveBulkDataOffsets(bytes, size, pass->layout, index, &pass->reports[index]);
    } catch (const std::bad_alloc&) {
        // No memory to go on with: the offsets recorded are the ones written, the rest of
        // the export goes out as it came.
    }
}

void summarizeBulkData(const BulkDataPass& pass, BulkDataSummary* out) {
    *out = BulkDataSummary();
    for (uint32_t i = 0; i < pass.reports.size(); ++i) {
        const BulkExportReport& r = pass.reports[i];
        // An export with nothing moved is not counted, yet its unplaced headers are still listed
        // below.
        if (r.moved) {
            out->moved += r.moved;
            ++out->exports;
        }
        for (const BulkOffsetMove& m : r.moves)
            out->moves.push_back(BulkDataNote{i + 1, m.position, m.from, m.to});
        for (const BulkDataHeader& h : r.unplaced)
            out->unplaced.push_back(BulkDataNote{i + 1, h.position, h.offsetInFile, h.offsetInFile});
    }
}
