// One compressed chunk of an LZO package: a compressed stream (codec/stream_decode.h) whose
// blocks are stored or LZO1X data, decoded in memory and written to a stream.
#ifndef KESTRUNE_CHUNK_DECODER_H
#define KESTRUNE_CHUNK_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/stream_decode.h"
#include "platform/platform.h"

constexpr uint32_t kMaxChunkBlocks = kChunkStreamMaxBlocks;
// The largest output buffer (50 x blockSize) a chunk may ask for; a larger blockSize, and a
// blockSize of 0, is refused as damage. Real chunks use blocks of 128 KiB (6.25 MiB here).
constexpr uint64_t kMaxChunkOutputBuffer = uint64_t(256) << 20;

// Decodes the chunk held in memory and writes its bytes at out's position. 0 on success;
// -2 when lzo_init fails; -3 for a damaged or unbounded chunk (table past 9,999 entries, a
// block above 2 x blockSize, output above 50 x blockSize, a block that does not decode to
// exactly its uncompressedSize with all its bytes, totals that disagree with the table,
// data that end early or go on after the last block, buffers that cannot be had) or a
// failed write. Nothing is written unless the whole chunk decodes.
int decodeChunk(const uint8_t* data, size_t size, FILE* out);
// The same for the chunk held in the file `compblockPath`; -1 when it cannot be opened.
int decodeChunkFile(FILE* out, const kchar* compblockPath);

// The decoder's output buffer, kept from one chunk to the next by a caller that decodes many
// (it is replaced only when a chunk needs a larger one). Zero-initialised means empty.
struct ChunkDecodeBuffers {
    DecodedBytes output;
    BlockDecoder decoder;
};
// decodeChunk with the caller's buffers; the same results.
int decodeChunkWith(ChunkDecodeBuffers* buffers, const uint8_t* data, size_t size, FILE* out);
void releaseChunkDecodeBuffers(ChunkDecodeBuffers* buffers);

#endif
