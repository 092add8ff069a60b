// Taking one chunk's bytes out of a compressed package: into memory for the decoder, or
// alone into the compblock file.
#ifndef KESTRUNE_CHUNK_EXTRACT_H
#define KESTRUNE_CHUNK_EXTRACT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "package/upk_info.h"
#include "platform/platform.h"

// Room for the names of the temporary files, terminator included.
constexpr size_t kTemporaryNameChars = 260;

// A heap buffer that grows as needed and is kept from one chunk to the next.
struct ChunkBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;
};
// Room for at least `bytes`; false when it cannot be had (the buffer is then empty).
bool reserveChunkBuffer(ChunkBuffer* buffer, size_t bytes);
void releaseChunkBuffer(ChunkBuffer* buffer);

// Reads the entry's compressedSize bytes at its compressedOffset into the buffer; afterwards
// the package stands directly behind them. `packageSize` is the package's size: data that
// would end beyond it are refused before anything is read. 0, or -1.
int readChunkBytes(const ChunkEntry* entry, FILE* package, uint64_t packageSize,
                   ChunkBuffer* buffer);

// "<workDirectory>compblock" into `out` (room for kTemporaryNameChars); -1 when it does not
// fit. workDirectory ends with a separator.
int formCompblockName(const kchar* workDirectory, kchar* out);

// Writes the data of chunk `index` alone into the file `compblockPath` ("wb", replacing an
// earlier one); the package then stands directly behind the chunk's data. 0, or -1 for an
// invalid index, data beyond the package's end, a failed read, or a file that cannot be
// written.
int extractChunk(int32_t index, FILE* package, const UpkInfo* info, const kchar* compblockPath);

#endif
