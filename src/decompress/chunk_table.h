// The chunk table of a compressed package: chunkCount records of four unsigned 32-bit
// little-endian words (uncompressedOffset, uncompressedSize, compressedOffset,
// compressedSize) directly behind the summary. The accessor chunkEntryAt and the
// compressed-package test are declared in package_decompress.h.
#ifndef KESTRUNE_CHUNK_TABLE_H
#define KESTRUNE_CHUNK_TABLE_H

#include <cstdint>
#include <cstdio>

#include "package/upk_info.h"

constexpr uint32_t kChunkEntrySize = 16;

// Loads info->chunkCount records from the package's current position into info->chunkTable
// (replacing any earlier table) and sets chunkTableCount. `available` is the number of bytes
// the package holds from that position: a table that does not fit is refused before anything
// is taken. 0, or -1 (no table then).
int readChunkTable(UpkInfo* info, FILE* package, uint64_t available);

#endif
