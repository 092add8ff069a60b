// Encoding of one block of a compressed stream (at most kStreamBlockSize bytes) with LZO1X or
// zlib, through the libraries' own encoders. A reader takes a block whose compressed size
// equals its decoded size as stored, so an encoding of exactly that size is never given:
// the encoder then tries other settings of the same codec until the sizes differ.
#ifndef KESTRUNE_BLOCK_ENCODE_H
#define KESTRUNE_BLOCK_ENCODE_H

#include <cstddef>
#include <cstdint>

#include "codec/codec_method.h"

// best: LZO1X-999 or zlib level 9; fast: LZO1X-1 or zlib level 1.
enum CompressLevel : uint8_t { kLevelBest = 0, kLevelFast = 1 };

// One encoder per thread: its work memory is reused from block to block.
struct BlockEncoder {
    CodecMethod method = kCodecNone;
    CompressLevel level = kLevelBest;
    uint8_t* workMemory = nullptr;   // LZO's dictionary
    void* zlibStream = nullptr;      // a z_stream set up for `level`

    BlockEncoder() = default;
    BlockEncoder(const BlockEncoder&) = delete;
    BlockEncoder& operator=(const BlockEncoder&) = delete;
    ~BlockEncoder();
};

// The most bytes an encoding of a block of `size` bytes can take (either codec).
size_t encodedBlockRoom(size_t size);

// 0, or -1 for a method we do not encode or memory that cannot be had.
int openBlockEncoder(BlockEncoder* encoder, CodecMethod method, CompressLevel level);
void releaseBlockEncoder(BlockEncoder* encoder);

// Encodes `size` bytes (1 to kStreamBlockSize) into `out`, which has room for
// encodedBlockRoom(size) bytes. 0 with *outSize set (never equal to size), or -1.
int encodeBlock(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t* out,
                size_t* outSize);
// The same, with an encoded size of `avoid` refused as well (a chunk whose whole stream
// would come to its own decoded size is read as stored, so its last block must change).
int encodeBlockAvoiding(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t* out,
                        size_t* outSize, size_t avoid);

#endif
