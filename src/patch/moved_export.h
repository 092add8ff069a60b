// diff's second look at an export of one size in both packages whose bytes differ: the
// same data once every recognised bulk data offset is taken relative to its payload
// (bulk_data_compare.h), as a repack that moved the export writes them.
#ifndef KESTRUNE_MOVED_EXPORT_H
#define KESTRUNE_MOVED_EXPORT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "package/upk_info.h"

// One package's exports by serial offset, made once for all its exports.
struct ExportPlaces {
    const UpkInfo* info = nullptr;
    std::vector<uint32_t> byOffset;   // exports holding bytes, by serialOffset
    uint64_t dataBegin = 0;
    uint64_t dataEnd = 0;
};

// 1 when export `index` (serialSize equal in both, inside both files) holds the same data
// beside its bulk data offsets, 0 when not, -1 when its bytes cannot be read. `oldPlaces`
// and `newPlaces` start empty and are filled on the first call.
int sameBesideMovedOffsets(const UpkInfo* oldInfo, FILE* oldFile, ExportPlaces* oldPlaces,
                           const UpkInfo* newInfo, FILE* newFile, ExportPlaces* newPlaces,
                           uint32_t index);

#endif
