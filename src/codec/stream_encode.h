// The front of a compressed stream as written: the tag, blockSize (kStreamBlockSize), the
// compressed and uncompressed totals, then one (compressedSize, uncompressedSize) pair per
// block; the blocks follow. Every block but the last holds kStreamBlockSize decoded bytes.
// The blocks themselves come from block_encode.h (one at a time here, or on the pool of
// src/compress for a package).
#ifndef KESTRUNE_STREAM_ENCODE_H
#define KESTRUNE_STREAM_ENCODE_H

#include <cstddef>
#include <cstdint>

#include "codec/block_encode.h"

// ceil(uncompressedSize / kStreamBlockSize).
uint64_t streamBlockCount(uint64_t uncompressedSize);
// The bytes in front of the blocks: the 16-byte header and the block table.
uint64_t streamHeadSize(uint64_t blockCount);
// Writes the header and block table (streamHeadSize(blockCount) bytes) into `out`, from the
// blocks' compressed sizes; the decoded sizes follow from uncompressedSize. -1 when the
// compressed total would not fit its 32-bit word, or the count does not match the size.
int storeStreamHead(uint8_t* out, const uint32_t* compressedSizes, uint64_t blockCount,
                    uint64_t uncompressedSize);

// The whole stream of `size` bytes (at least 1) encoded on this thread into a buffer of
// malloc's that the caller frees. 0, or -1.
int encodeStream(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t** out,
                 size_t* outSize);

#endif
