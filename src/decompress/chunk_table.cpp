// The chunk table: loaded whole behind the summary, owned by the package record.
#include "decompress/chunk_table.h"

#include <cstdlib>

#include "decompress/package_decompress.h"
#include "platform/platform.h"

namespace {

// Turns the stored table into an array owned by the UpkInfo: readChunkTable checks the size, reads
// the raw records and assembles each word here, independent of the host's byte order. chunkEntryAt
// checks against chunkTableCount, not chunkCount, so lookups still work once chunkCount has been
// cleared.
uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool isCompressedPackage(const UpkInfo* info) {
    return info->chunkCount != 0 && (info->packageFlags >> 24) != 0;
}

const ChunkEntry* chunkEntryAt(const UpkInfo* info, int32_t index) {
    if (info->chunkTable == nullptr || index < 0 || uint32_t(index) >= info->chunkTableCount)
        return nullptr;
    return &info->chunkTable[index];
}

int readChunkTable(UpkInfo* info, FILE* package, uint64_t available) {
    // Cleared before any check, so that a failure leaves no stale pointer or count.
    std::free(info->chunkTable);
    info->chunkTable = nullptr;
    info->chunkTableCount = 0;

    const uint32_t count = info->chunkCount;
    // In 32 bits, 0x10000000 entries of 16 bytes would wrap to 0 and pass as fitting.
    const uint64_t bytes = uint64_t(count) * kChunkEntrySize;
    if (count == 0 || bytes > available || bytes > SIZE_MAX) return -1;

    uint8_t* raw = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    ChunkEntry* table = static_cast<ChunkEntry*>(std::calloc(count, sizeof(ChunkEntry)));
    int rc = -1;
    if (raw && table && readFile(raw, size_t(bytes), package) == bytes) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = raw + size_t(i) * kChunkEntrySize;
            table[i].uncompressedOffset = loadU32(p);
            table[i].uncompressedSize = loadU32(p + 4);
            table[i].compressedOffset = loadU32(p + 8);
            table[i].compressedSize = loadU32(p + 12);
        }
        info->chunkTable = table;
        info->chunkTableCount = count;
        // The record owns the table now; the free below must not release it.
        table = nullptr;
        rc = 0;
    }
    std::free(raw);
    std::free(table);
    return rc;
}
