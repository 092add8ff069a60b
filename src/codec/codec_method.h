// The codecs of a compressed stream and the words every stream starts with. A package's
// compressionFlags names the codec of its chunks; a whole-file stream names none (its
// reader tries each). A stream: the tag, blockSize, the compressed and uncompressed
// totals, a (compressedSize, uncompressedSize) pair per block, then the blocks.
#ifndef KESTRUNE_CODEC_METHOD_H
#define KESTRUNE_CODEC_METHOD_H

#include <cstdint>

enum CodecMethod : uint32_t {
    kCodecNone = 0,
    kCodecZlib = 1,   // each block one zlib stream (2-byte header, deflate data, Adler-32)
    kCodecLzo = 2,    // each block LZO1X data
    kCodecLzx = 4,    // console packages; recognised and refused, never decoded
};

constexpr uint32_t kPackageTag = 0x9E2A83C1;
// The block size of every stream we write, and of every stream known to us.
constexpr uint32_t kStreamBlockSize = 131072;
// Tag, blockSize, compressed total, uncompressed total.
constexpr uint32_t kStreamHeaderSize = 16;
// One (compressedSize, uncompressedSize) pair.
constexpr uint32_t kStreamBlockEntrySize = 8;

#endif
