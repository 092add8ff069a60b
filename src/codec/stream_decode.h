// Decoding of one compressed stream: the tag, blockSize, the compressed and uncompressed
// totals, a (compressedSize, uncompressedSize) pair per block, then the blocks back to back.
// A block whose two sizes are equal is stored; every other block is one unit of the codec
// (LZO1X data, or one zlib stream with its Adler-32). Everything is checked before a byte is
// trusted: the table's end, the block bounds, the totals against the table, a block decoding
// to exactly its uncompressedSize with all of its input, the stream's bytes all used.
#ifndef KESTRUNE_STREAM_DECODE_H
#define KESTRUNE_STREAM_DECODE_H

#include <cstddef>
#include <cstdint>

#include "codec/codec_method.h"

// What went wrong with a stream; kStreamOk is 0.
enum StreamFault : int {
    kStreamOk = 0,
    kStreamTruncated,        // the header, the table or a block ends beyond the stream
    kStreamBadBlockSize,     // blockSize outside the limits
    kStreamTooManyBlocks,    // the table needs more entries than the limits allow
    kStreamBlockTooLarge,    // a block above 2 x blockSize stored, 50 x blockSize decoded
    kStreamTotalsDisagree,   // the table's sums are not the header's totals
    kStreamBadBlockLayout,   // whole-file streams: a block other than the last not full
    kStreamDamagedBlock,     // a block does not decode to exactly its uncompressedSize
    kStreamTrailingBytes,    // bytes after the last block
    kStreamNoMemory,
    kStreamUnsupportedMethod,
};

// Which block, and what went wrong. block is the block's index from 0, or -1.
struct StreamError {
    StreamFault fault = kStreamOk;
    int64_t block = -1;
};

// The bounds a stream is read under.
struct StreamLimits {
    uint32_t maxBlocks;       // table entries
    uint32_t minBlockSize;
    uint32_t maxBlockSize;
    bool powerOfTwoBlocks;    // blockSize a power of two
    bool fullBlocks;          // every block but the last decodes to blockSize bytes, so the
                              // table has ceil(uncompressed total / blockSize) entries
};

// A chunk of a chunk-compressed package: up to 9,999 blocks, blockSize 1 to 5,368,709 (the
// largest whose 50 x blockSize decoded bound stays within 256 MiB).
constexpr uint32_t kChunkStreamMaxBlocks = 9999;
constexpr uint32_t kChunkStreamMaxBlockSize = 5368709;
StreamLimits chunkStreamLimits();
// A whole-file stream: blockSize a power of two from 4 KiB to 4 MiB, full blocks, as many
// blocks as a package below 2 GiB needs.
constexpr uint32_t kWholeFileMinBlockSize = 4096;
constexpr uint32_t kWholeFileMaxBlockSize = 4u << 20;
StreamLimits wholeFileStreamLimits();

// The header and the table, read and checked.
struct StreamLayout {
    uint32_t tag = 0;
    uint32_t blockSize = 0;
    uint32_t compressedTotal = 0;
    uint32_t uncompressedTotal = 0;
    uint32_t blockCount = 0;
    uint64_t dataOffset = 0;        // where block 0 begins, from the stream's start
    uint32_t largestCompressed = 0;
    uint32_t largestDecoded = 0;
};

// Reads the header and the table from `data` (`have` bytes of a stream of `streamSize`
// bytes; the table must lie within `have`). The table ends with the first entry at which the
// running sum of compressedSize reaches the header's compressed total, and that sum must be
// the total exactly, as the uncompressedSize values must sum to the uncompressed total; the
// stream must end right behind the last block. 0, or -1 with the error set.
int readStreamLayout(const uint8_t* data, size_t have, uint64_t streamSize,
                     const StreamLimits& limits, StreamLayout* layout, StreamError* error);
// The size and uncompressedSize of entry `index` of a checked layout's table (data as given
// to readStreamLayout).
void streamBlockSizes(const uint8_t* data, uint32_t index, uint32_t* compressedSize,
                      uint32_t* uncompressedSize);

struct libdeflate_decompressor;
// The codecs' state, kept by a caller that decodes many blocks. Zero-initialised is ready.
struct BlockDecoder {
    libdeflate_decompressor* zlib = nullptr;
    bool lzoReady = false;
};
void releaseBlockDecoder(BlockDecoder* decoder);

// Decodes one block into exactly outSize bytes at `out` (a block of equal sizes is copied).
// 0; -1 when the data are damaged (not exactly outSize bytes, input left over, a zlib
// header or Adler-32 that does not check); -2 when the codec cannot be had (no memory, LZO's
// self-check); -3 for a method that is not decoded (LZX, unknown).
int decodeBlock(BlockDecoder* decoder, uint32_t method, const uint8_t* in, uint32_t inSize,
                uint8_t* out, uint32_t outSize);

// Whether the two bytes can begin a zlib stream: method 8 (deflate), a window of at most
// 32 KiB, no preset dictionary, and a header that is a multiple of 31.
bool looksLikeZlibHeader(const uint8_t* in, uint32_t inSize);

// A growing output buffer, kept from one stream to the next by a caller that decodes many.
struct DecodedBytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};
void releaseDecodedBytes(DecodedBytes* bytes);

// Decodes the whole stream held in `data` with the method into `out` (its size then the
// uncompressed total). 0, or -1 with the error naming the fault and the block.
int decodeStream(BlockDecoder* decoder, uint32_t method, const uint8_t* data, size_t size,
                 const StreamLimits& limits, DecodedBytes* out, StreamError* error);

// A short English text for the fault ("the block table ends beyond the data").
const char* streamFaultText(StreamFault fault);

#endif
