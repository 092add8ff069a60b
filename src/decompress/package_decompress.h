// Expansion of a chunk-compressed package into an uncompressed copy: the summary with its
// compression fields cleared, the rest of the header, then every chunk (stored chunks copied,
// compressed chunks decoded at their uncompressedOffset).
#ifndef KESTRUNE_PACKAGE_DECOMPRESS_H
#define KESTRUNE_PACKAGE_DECOMPRESS_H

#include <cstdio>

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

#endif
