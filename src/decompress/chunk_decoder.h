// One compressed chunk: a 16-byte header (tag, blockSize, compressedSize, uncompressedSize),
// a block table of (compressedSize, uncompressedSize) pairs ended by the running sum, and the
// blocks, each stored or LZO1X-compressed.
#ifndef KESTRUNE_CHUNK_DECODER_H
#define KESTRUNE_CHUNK_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

constexpr uint32_t kMaxChunkBlocks = 9999;
// The largest output buffer (50 x blockSize) a chunk may ask for; a larger blockSize, and a
// blockSize of 0, is refused as damage. Real chunks use blocks of 128 KiB (6.25 MiB here).
constexpr uint64_t kMaxChunkOutputBuffer = uint64_t(256) << 20;

// Decodes the chunk held in memory and writes its bytes at out's position. 0 on success;
// -2 when lzo_init fails; -3 for a damaged or unbounded chunk (table past 9,999 entries, a
// block above 2 x blockSize, output above 50 x blockSize, data that end early, buffers that
// cannot be had) or a failed write.
int decodeChunk(const uint8_t* data, size_t size, FILE* out);
// The same for the chunk held in the file `compblockPath`; -1 when it cannot be opened.
int decodeChunkFile(FILE* out, const kchar* compblockPath);

// The decoder's output buffer, kept from one chunk to the next by a caller that decodes many
// (it is replaced only when a chunk needs a larger one). Zero-initialised means empty.
struct ChunkDecodeBuffers {
    uint8_t* output = nullptr;
    size_t capacity = 0;
};
// decodeChunk with the caller's buffers; the same results.
int decodeChunkWith(ChunkDecodeBuffers* buffers, const uint8_t* data, size_t size, FILE* out);
void releaseChunkDecodeBuffers(ChunkDecodeBuffers* buffers);

#endif
