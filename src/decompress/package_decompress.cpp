// Placeholder until this piece is written; every operation fails.
#include "decompress/package_decompress.h"
bool isCompressedPackage(const UpkInfo* i) { return i->chunkCount != 0 && (i->packageFlags >> 24) != 0; }
const ChunkEntry* chunkEntryAt(const UpkInfo*, int32_t) { return nullptr; }
int decompressPackage(UpkInfo*, const kchar*, FILE*, const kchar*) { return 0; }
