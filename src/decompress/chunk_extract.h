// Taking one chunk's bytes out of a compressed package: into memory for the decoder, or
// alone into the compblock file.
#ifndef KESTRUNE_CHUNK_EXTRACT_H
#define KESTRUNE_CHUNK_EXTRACT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/stream_decode.h"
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

// The size of a compressed chunk as its own stream gives it: the 16-byte header (tag,
// blockSize, compressed total, uncompressed total), the block table up to the entry at which
// the running sum of the blocks' compressedSize reaches the compressed total, then that total
// of block bytes. `have` bytes of the stream's start lie at `data`. 0 with *size, or -1 when
// the table does not end within those bytes or within kChunkStreamMaxBlocks entries.
int measureChunkStream(const uint8_t* data, size_t have, uint64_t* size);

// Results of sizeChunkStream and readChunkStream besides 0.
constexpr int kChunkStreamBeyondEnd = 1;   // the stream, as its header sizes it, ends beyond
                                           // the package (or its header does)
constexpr int kChunkStreamUnreadable = -1; // a read failed, or memory could not be had

// Reads the start of the compressed chunk at entry's compressedOffset into the buffer (the
// header and as much of the block table as measuring needs) and measures it. The entry's
// compressedSize is not looked at: modding tools write it wrong (16 + blocks x 131072 + the
// blocks' bytes). 0 with *size the stream's size; 0 with *size 0 when its table does not
// end within the package's bytes or the largest table; kChunkStreamBeyondEnd;
// kChunkStreamUnreadable. *got says how many bytes the buffer holds.
int sizeChunkStream(const ChunkEntry* entry, FILE* package, uint64_t packageSize,
                    ChunkBuffer* buffer, uint64_t* size, size_t* got);

// The whole compressed chunk at entry's compressedOffset, sized from its stream, into the
// buffer; afterwards the package stands directly behind it. 0 with *size the bytes held:
// the stream's size, or, when its table does not end (see sizeChunkStream), the bytes read,
// which a decoder then refuses naming the fault. kChunkStreamBeyondEnd when the stream ends
// beyond the package; kChunkStreamUnreadable.
int readChunkStream(const ChunkEntry* entry, FILE* package, uint64_t packageSize,
                    ChunkBuffer* buffer, uint64_t* size);

// "<workDirectory>compblock" into `out` (room for kTemporaryNameChars); -1 when it does not
// fit. workDirectory ends with a separator.
int formCompblockName(const kchar* workDirectory, kchar* out);

// Writes the data of chunk `index` alone into the file `compblockPath` ("wb", replacing an
// earlier one); the package then stands directly behind the chunk's data. 0, or -1 for an
// invalid index, data beyond the package's end, a failed read, or a file that cannot be
// written.
int extractChunk(int32_t index, FILE* package, const UpkInfo* info, const kchar* compblockPath);

#endif
