// Decoding of one compressed chunk of an LZO package, over the stream decoder: the chunk is
// decoded whole into memory, checked as every stream is, and only then written.
#include "decompress/chunk_decoder.h"

#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdlib>

// A chunk passes through three steps: the LZO library is initialised, the whole stream is decoded
// into buffers->output, and only then is it written at out's position. decodeChunkFile loads a
// file and hands it to decodeChunk, which lends this function buffers for one call; a caller with
// many chunks keeps one ChunkDecodeBuffers and releases it after the last.
int decodeChunkWith(ChunkDecodeBuffers* buffers, const uint8_t* data, size_t size, FILE* out) {
    if (lzo_init() != LZO_E_OK) return -2;
    StreamError error;
    if (decodeStream(&buffers->decoder, kCodecLzo, data, size, chunkStreamLimits(),
                     &buffers->output, &error) != 0)
        return -3;
    const size_t count = buffers->output.size;
    // A short write also gives -3, and may leave part of the bytes in out.
    return count == 0 || writeFile(buffers->output.data, count, out) == count ? 0 : -3;
}

void releaseChunkDecodeBuffers(ChunkDecodeBuffers* buffers) {
    releaseDecodedBytes(&buffers->output);
    releaseBlockDecoder(&buffers->decoder);
}

int decodeChunk(const uint8_t* data, size_t size, FILE* out) {
    ChunkDecodeBuffers buffers;
    const int rc = decodeChunkWith(&buffers, data, size, out);
    releaseChunkDecodeBuffers(&buffers);
    return rc;
}

int decodeChunkFile(FILE* out, const kchar* compblockPath) {
    if (lzo_init() != LZO_E_OK) return -2;
    FILE* in = openFile(compblockPath, "rb");
    if (!in) return -1;

    const int64_t fileSize = sizeOfFile(in);
    uint8_t* bytes = nullptr;
    bool haveBytes = false;
    if (fileSize >= 0 && uint64_t(fileSize) <= SIZE_MAX) {
        const size_t count = size_t(fileSize);
        // malloc(0) may return null, which would make an empty file look like a failed allocation.
        bytes = static_cast<uint8_t*>(std::malloc(count ? count : 1));
        haveBytes = bytes && readFile(bytes, count, in) == count;
    }
    closeFile(in);
    const int rc = haveBytes ? decodeChunk(bytes, size_t(fileSize), out) : -3;
    std::free(bytes);
    return rc;
}
