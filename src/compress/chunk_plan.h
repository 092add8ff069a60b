// Where a chunk-compressed package's chunks are cut. The chunks cover the uncompressed
// package from the end of its summary's generation block to its end. Each holds whole exports
// up to about kChunkTarget uncompressed bytes; an export larger than that has a chunk of its
// own, and the first chunk holds the tables. Cuts fall only at export boundaries inside that
// range, so an export table that lies (exports out of order, overlapping, outside the file)
// changes where chunks end, never what they cover.
#ifndef KESTRUNE_CHUNK_PLAN_H
#define KESTRUNE_CHUNK_PLAN_H

#include <cstdint>

#include "package/upk_info.h"

constexpr uint32_t kChunkTarget = uint32_t(1) << 20;

struct ChunkSpan {
    uint32_t offset;   // in the uncompressed package
    uint32_t size;
};

struct ChunkPlan {
    ChunkSpan* chunks = nullptr;
    uint32_t count = 0;

    ChunkPlan() = default;
    ChunkPlan(const ChunkPlan&) = delete;
    ChunkPlan& operator=(const ChunkPlan&) = delete;
    ~ChunkPlan();
};

// Plans the chunks of [start, packageSize) from info's export table (its serialOffset and
// serialSize; exportCount entries, none when the table is not loaded). 0, or -1 when
// start >= packageSize, packageSize passes 32 bits, or memory cannot be had.
int planChunks(const UpkInfo* info, uint64_t start, uint64_t packageSize, ChunkPlan* plan);
void releaseChunkPlan(ChunkPlan* plan);

#endif
