// Chunk planning, see chunk_plan.h. The cut points are every export's start and end that lie
// strictly inside the range, sorted; each chunk runs to the farthest cut within kChunkTarget
// bytes of its start, or to the next cut when there is none that near.
#include "compress/chunk_plan.h"

#include <algorithm>
#include <cstdlib>

ChunkPlan::~ChunkPlan() { releaseChunkPlan(this); }

void releaseChunkPlan(ChunkPlan* plan) {
    std::free(plan->chunks);
    plan->chunks = nullptr;
    plan->count = 0;
}

int planChunks(const UpkInfo* info, uint64_t start, uint64_t packageSize, ChunkPlan* plan) {
    releaseChunkPlan(plan);
    if (start >= packageSize || packageSize > UINT32_MAX) return -1;
    const uint32_t exports = info->exportTable ? info->exportCount : 0;
    uint32_t* cuts = static_cast<uint32_t*>(std::malloc((uint64_t(exports) * 2 + 1) * 4));
    if (!cuts) return -1;
    uint32_t cutCount = 0;
    for (uint32_t i = 0; i < exports; ++i) {
        const uint64_t begin = info->exportTable[i].serialOffset;
        const uint64_t end = begin + info->exportTable[i].serialSize;
        if (begin > start && begin < packageSize) cuts[cutCount++] = uint32_t(begin);
        if (end > start && end < packageSize) cuts[cutCount++] = uint32_t(end);
    }
    cuts[cutCount++] = uint32_t(packageSize);
    std::sort(cuts, cuts + cutCount);
    cutCount = uint32_t(std::unique(cuts, cuts + cutCount) - cuts);

    // At most one chunk per cut.
    plan->chunks = static_cast<ChunkSpan*>(std::malloc(uint64_t(cutCount) * sizeof(ChunkSpan)));
    if (!plan->chunks) {
        std::free(cuts);
        return -1;
    }
    uint32_t chunkStart = uint32_t(start);
    uint32_t next = 0;   // the first cut beyond chunkStart
    while (chunkStart < packageSize) {
        uint32_t end = cuts[next++];
        while (next < cutCount && uint64_t(cuts[next]) - chunkStart <= kChunkTarget)
            end = cuts[next++];
        plan->chunks[plan->count++] = ChunkSpan{chunkStart, end - chunkStart};
        chunkStart = end;
    }
    std::free(cuts);
    return 0;
}
