// Checks of a chunk table, see chunk_check.h.
#include "check/chunk_check.h"

#include <algorithm>

#include "decompress/chunk_extract.h"
#include "decompress/chunk_table.h"
#include "platform/platform.h"

namespace {

// The most chunks read: a table of 16-byte records larger than this is not a chunk table
// (1 MiB chunks of a 2 GiB package are 2048).
constexpr uint32_t kMostChunks = 1u << 20;

void chunkFinding(CheckChunkFault fault, uint64_t a, uint64_t b, uint64_t c, CheckFindings* out) {
    CheckFinding f;
    f.kind = kFindChunkTable;
    f.detail = fault;
    f.values[0] = a;
    f.values[1] = b;
    f.values[2] = c;
    out->push_back(f);
}

}  // namespace

bool checkChunkTable(FILE* f, uint64_t fileSize, UpkInfo* info, CheckFindings* out) {
    const size_t before = out->size();
    const int64_t tableStart = tellFile(f);
    if (tableStart < 0) return false;
    const uint64_t tableEnd = uint64_t(tableStart) + uint64_t(info->chunkCount) * kChunkEntrySize;
    if (info->chunkCount > kMostChunks) {
        chunkFinding(kChunkCountTooLarge, info->chunkCount, 0, 0, out);
        return false;
    }
    if (tableEnd > fileSize || readChunkTable(info, f, fileSize - uint64_t(tableStart)) != 0) {
        chunkFinding(kChunkTablePastEnd, info->chunkCount, tableEnd, fileSize, out);
        return false;
    }
    // A chunk's compressed bytes are what its own stream header says, as the reader takes
    // them: modding tools write the entry's compressedSize wrong. A stored chunk (its sizes
    // equal) has no stream header; a stream whose header cannot be read is sized by its entry
    // and left to the expansion to judge.
    ChunkBuffer look;
    uint64_t reach = 0;
    for (uint32_t i = 0; i < info->chunkTableCount; ++i) {
        const ChunkEntry& c = info->chunkTable[i];
        uint64_t end = uint64_t(c.compressedOffset) + c.compressedSize;
        if (c.compressedSize != c.uncompressedSize) {
            uint64_t size = 0;
            size_t got = 0;
            const int rc = sizeChunkStream(&c, f, fileSize, &look, &size, &got);
            if ((rc == 0 || rc == kChunkStreamBeyondEnd) && size != 0)
                end = uint64_t(c.compressedOffset) + size;
            else if (rc == kChunkStreamBeyondEnd)
                end = std::max(end, uint64_t(c.compressedOffset) + 16);   // its header
        }
        if (end > fileSize) chunkFinding(kChunkPastEnd, i, end, fileSize, out);
        const uint64_t start = c.uncompressedOffset;
        if (i > 0 && start != reach) chunkFinding(kChunkNotContiguous, i, start, reach, out);
        reach = start + c.uncompressedSize;
    }
    releaseChunkBuffer(&look);
    // The tables lie inside the chunks: from the first chunk's start to the last one's end.
    if (info->chunkTableCount > 0) {
        const uint64_t first = info->chunkTable[0].uncompressedOffset;
        const uint64_t offsets[3] = {info->nameOffset, info->importCount ? info->importOffset
                                                                         : info->nameOffset,
                                     info->exportOffset};
        for (uint64_t offset : offsets) {
            if (offset < first || offset >= reach) {
                chunkFinding(kChunkShort, first, reach, offset, out);
                break;
            }
        }
    }
    return out->size() == before;
}
