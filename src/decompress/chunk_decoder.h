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

// Decodes the chunk held in memory and writes its bytes at out's position. 0 on success;
// -2 when lzo_init fails; -3 for a damaged or unbounded chunk (table past 9,999 entries, a
// block above 2 x blockSize, output above 50 x blockSize, data that end early, buffers that
// cannot be had) or a failed write.
int decodeChunk(const uint8_t* data, size_t size, FILE* out);
// The same for the chunk held in the file `compblockPath`; -1 when it cannot be opened.
int decodeChunkFile(FILE* out, const kchar* compblockPath);

#endif
