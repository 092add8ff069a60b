// The package writer's bulk data pass: the places of every export before and after the new
// layout (bulk_data_rewrite.h), the hook that moves each export's offsets as its bytes pass
// through the writer (ExportFiles::loaded, on whichever thread holds them), and what was
// done, gathered in export order once the last export is written. Shared by the repack, the
// compressing repack and the patch; UPKrepack writes its export files verbatim.
#ifndef KESTRUNE_BULK_DATA_PASS_H
#define KESTRUNE_BULK_DATA_PASS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bulkdata/bulk_data_rewrite.h"
#include "package/upk_info.h"

struct BulkDataPass {
    BulkDataLayout layout;
    std::vector<BulkExportReport> reports;   // by export; each written by one thread
};

// Takes every export's place in the original package from `original` (its serial offsets
// and sizes, before the exports are placed anew). 0, or -1 when memory cannot be had.
int beginBulkDataPass(BulkDataPass* pass, const UpkInfo* original);
// After every export is placed in `placed` (the same number of exports): the new offsets,
// and which exports keep their original layout (the same size). 0, or -1 (memory).
int layBulkDataPass(BulkDataPass* pass, const UpkInfo* placed);
// Export `index`'s bytes are the `size` bytes at `from` in the original package, unchanged
// (a patch's).
void placeUnchanged(BulkDataPass* pass, uint32_t index, uint64_t from, uint64_t size);

// The hook for ExportFiles::loaded (context: the pass).
void moveLoadedOffsets(void* context, uint32_t index, uint8_t* bytes, size_t size);

// One header: export number (from 1), its position within the export, its offset before
// and after (the same for one left as it was).
struct BulkDataNote {
    uint32_t exportNumber;
    uint32_t position;
    uint32_t from;
    uint32_t to;
};

struct BulkDataSummary {
    uint32_t moved = 0;     // offsets written anew
    uint32_t exports = 0;   // exports holding them
    std::vector<BulkDataNote> moves;      // in export and position order
    std::vector<BulkDataNote> unplaced;   // headers left as they were
};

void summarizeBulkData(const BulkDataPass& pass, BulkDataSummary* out);

#endif
