// Moving bulk data offsets with their payloads when a package is written in a new layout.
// The writer knows where every export's bytes lay in the original package and where they
// go; each export's bytes, as they are about to be written, are scanned for headers
// (bulk_data_scan.h), and each header that surely is one gets its payload's new position:
//   - a header that points at its own end where the export lay (it sits where it sat), and
//     a chain of two or more that share one base (they moved together inside the export,
//     or the export came from another package or from another layout of this one): the
//     payload follows the header, so it gets its own end in the new place;
//   - a 0x40 header of an export laid out as the original (unchanged): the new position of
//     the byte it pointed at, which must lie in an unchanged export.
// Any other header pointing into the original export data is left as it is and reported.
// Flag 0x01, offsets outside the export data and bytes that are no header are never
// touched.
#ifndef KESTRUNE_BULK_DATA_REWRITE_H
#define KESTRUNE_BULK_DATA_REWRITE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bulkdata/bulk_data_scan.h"

// One export of the package being written, by export index.
struct BulkExportPlace {
    uint64_t oldOffset;   // where its bytes lay in the original package
    uint64_t oldSize;
    uint64_t newOffset;   // where they are written
    bool unchanged;       // its bytes are laid out as the original export's (same size)
};

struct BulkDataLayout {
    std::vector<BulkExportPlace> places;
    uint64_t dataBegin = 0;            // the original package's export data, set by
    uint64_t dataEnd = 0;              // prepareBulkDataLayout
    std::vector<uint32_t> byOldOffset;  // indexes of the exports holding bytes, by oldOffset
};

// Sets the export data's range and the index from `places`. 0, or -1 when the index cannot
// be had (memory).
int prepareBulkDataLayout(BulkDataLayout* layout);

// The new position of the original package's byte `old` (with `bytes` behind it): true when
// those bytes lie inside one unchanged export.
bool mapOldPosition(const BulkDataLayout& layout, uint64_t old, uint64_t bytes, uint64_t* out);

struct BulkOffsetMove {
    uint32_t position;   // the header's, within the export
    uint32_t from;       // offsetInFile as it was
    uint32_t to;         // as written
};

struct BulkExportReport {
    uint32_t moved = 0;                     // headers whose offset changed
    std::vector<BulkOffsetMove> moves;      // those, in position order
    std::vector<BulkDataHeader> unplaced;   // plausible headers left as they were
};

// Rewrites the offsets of export `index` in its bytes (`size` of them, as they will be
// written). Returns the number moved; `out` is replaced. An index outside the layout moves
// nothing.
uint32_t moveBulkDataOffsets(uint8_t* bytes, size_t size, const BulkDataLayout& layout,
                             uint32_t index, BulkExportReport* out);

#endif
