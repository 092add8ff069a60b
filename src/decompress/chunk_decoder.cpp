// Placeholder until this piece is written; every operation fails.
#include "decompress/chunk_decoder.h"
int decodeChunk(const uint8_t*, size_t, FILE*) { return -3; }
int decodeChunkFile(FILE*, const kchar*) { return -1; }
