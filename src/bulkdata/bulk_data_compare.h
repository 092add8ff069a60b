// Comparing one export in two packages with its bulk data offsets taken relative to their
// payloads: an export that only moved (its headers still pointing at their own ends, or its
// 0x40 headers at the same byte of the same export) holds the same data.
#ifndef KESTRUNE_BULK_DATA_COMPARE_H
#define KESTRUNE_BULK_DATA_COMPARE_H

#include <cstddef>
#include <cstdint>

#include "bulkdata/bulk_data_scan.h"

// Where a 0x40 header's payload lies in its package: the export holding the absolute
// position `offset` and the distance from that export's start; false when none holds it.
typedef bool (*LocatePayload)(void* context, uint32_t offset, uint32_t* exportIndex,
                              uint32_t* into);

struct BulkDataSide {
    const uint8_t* bytes;
    BulkDataScope scope;
    LocatePayload locate;   // may be null: 0x40 offsets are then compared as they are
    void* context;
};

// True when the two exports' `size` bytes are the same once every header found in both at
// one position, with the same flags and sizes, points at its payload alike: at its own end
// in both, or (0x40) at the same byte of the same export.
bool sameBesideBulkOffsets(const BulkDataSide& a, const BulkDataSide& b, size_t size);

#endif
