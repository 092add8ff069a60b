// Expansion of a chunk-compressed package into an uncompressed copy: the summary with its
// compression fields cleared, the rest of the header, then every chunk (stored chunks copied,
// compressed chunks decoded at their uncompressedOffset).
#ifndef KESTRUNE_PACKAGE_DECOMPRESS_H
#define KESTRUNE_PACKAGE_DECOMPRESS_H

#include <cstdio>

#include "codec/stream_decode.h"
#include "decompress/chunk_extract.h"
#include "decompress/expand_error.h"
#include "package/upk_info.h"
#include "platform/platform.h"

constexpr uint32_t kLzoCompression = 2;
constexpr uint32_t kStoredCompressedFlag = 0x02000000;  // bit 25 of packageFlags

// Whether the summary says the package is stored as chunks (top byte of packageFlags and
// chunkCount both non-zero).
bool isCompressedPackage(const UpkInfo* info);
// The chunk at `index`, or null.
const ChunkEntry* chunkEntryAt(const UpkInfo* info, int32_t index);
// Writes the copy `copyName`; `workDirectory` is the call's private temporary directory
// (ending with a separator), the place of the compblock file: chunks are decoded from memory,
// so nothing is written there. `package` stands at the chunk table. 1 when the copy is
// complete, 0 on failure (the copy closed, possibly partial): a chunk table or a chunk that
// ends beyond the package, a damaged chunk or one that decodes to another size than its
// entry says, or a failed read or write.
int decompressPackage(UpkInfo* info, const kchar* copyName, FILE* package,
                      const kchar* workDirectory);

// The same copy for a package whose chunks hold `method`'s blocks, written to `copy`, a
// seekable stream standing at its start, which the caller opens and closes (chunks are
// placed at their uncompressedOffset from the stream's start). `package` stands at the chunk
// table; the chunk table is loaded into info. Unlike decompressPackage, each compressed chunk
// is sized from its own stream header, whatever its entry's compressedSize says (modding
// tools write that wrong); bytes after the last chunk are not looked at. 0, or -1 with
// `error` naming the chunk, block and codec.
int expandChunkedPackage(UpkInfo* info, FILE* package, FILE* copy, uint32_t method,
                         ExpandError* error);

// The buffers of chunk decoding, kept from one chunk to the next.
struct ChunkDecodeWork {
    ChunkBuffer input;     // the chunk's compressed bytes
    BlockDecoder decoder;
};
void releaseChunkDecodeWork(ChunkDecodeWork* work);

// Positions in a package are 32-bit signed: no uncompressed form reaches 2 GiB.
constexpr uint64_t kLargestCopy = 0x7FFFFFFF;

// The `size` bytes of compressed chunk `index` held in work->input, decoded into `out` as
// expandChunkedPackage decodes them: 0 with exactly the entry's uncompressedSize bytes; -1
// with `error` naming the chunk (a place at or past 2 GiB, damaged data, another size than
// its entry's).
int decodeHeldChunk(const ChunkEntry* entry, int64_t index, uint64_t size, uint32_t method,
                    ChunkDecodeWork* work, DecodedBytes* out, ExpandError* error);
// Reads compressed chunk `index` from its compressedOffset, sized from its own stream
// header (readChunkStream), and decodes it with decodeHeldChunk: expandChunkedPackage's
// reading of one compressed chunk. 0 with *streamSize the bytes read; -1 with `error` set.
int decodeChunkFromStream(const ChunkEntry* entry, int64_t index, FILE* package,
                          uint64_t packageSize, uint32_t method, ChunkDecodeWork* work,
                          DecodedBytes* out, uint64_t* streamSize, ExpandError* error);

#endif
