// Decoding of one compressed chunk. Everything about the chunk is checked before a byte is
// written: the header's blockSize bounds the blocks (stored or compressed, at most
// 2 x blockSize bytes each) and the decoder's output (at most 50 x blockSize bytes per block),
// and the table (at most 9,999 entries) and the blocks must lie inside the chunk's bytes.
// Compressed blocks are decoded with the bounded LZO1X decoder; decoded blocks collect in the
// output buffer and reach the stream about 1 MiB at a time.
#include "decompress/chunk_decoder.h"

#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t kChunkHeaderSize = 16;
constexpr size_t kBlockEntrySize = 8;
constexpr uint64_t kBlockInputFactor = 2;
constexpr uint64_t kBlockOutputFactor = 50;
// Decoded bytes are written once this many have collected.
constexpr size_t kWriteBatch = size_t(1) << 20;

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool writeAll(const uint8_t* bytes, size_t count, FILE* out) {
    return count == 0 || writeFile(bytes, count, out) == count;
}

// Room for one block's full output behind up to a batch of collected bytes.
bool holdOutputBuffer(ChunkDecodeBuffers* buffers, size_t needed) {
    if (buffers->capacity >= needed) return true;
    std::free(buffers->output);
    buffers->output = static_cast<uint8_t*>(std::malloc(needed));
    buffers->capacity = buffers->output ? needed : 0;
    return buffers->output != nullptr;
}

}  // namespace

int decodeChunkWith(ChunkDecodeBuffers* buffers, const uint8_t* data, size_t size, FILE* out) {
    if (lzo_init() != LZO_E_OK) return -2;
    if (data == nullptr || size < kChunkHeaderSize) return -3;

    const uint32_t blockSize = loadU32(data + 4);
    const uint32_t chunkCompressedSize = loadU32(data + 8);
    const uint64_t outputLimit = kBlockOutputFactor * blockSize;
    const uint64_t inputLimit = kBlockInputFactor * blockSize;
    if (blockSize == 0 || outputLimit > kMaxChunkOutputBuffer) return -3;

    // The table ends with the first entry at which the running sum of the compressed sizes
    // reaches the header's compressedSize; at least one entry is read.
    uint32_t blockCount = 0;
    uint64_t blockBytes = 0;
    size_t pos = kChunkHeaderSize;
    do {
        if (blockCount == kMaxChunkBlocks || size - pos < kBlockEntrySize) return -3;
        const uint32_t compressedSize = loadU32(data + pos);
        if (compressedSize > inputLimit) return -3;
        blockBytes += compressedSize;
        pos += kBlockEntrySize;
        ++blockCount;
    } while (blockBytes < chunkCompressedSize);
    if (blockBytes > size - pos) return -3;

    const uint8_t* entry = data + kChunkHeaderSize;
    const uint8_t* block = data + pos;
    size_t collected = 0;   // decoded bytes waiting in buffers->output
    for (uint32_t i = 0; i < blockCount; ++i, entry += kBlockEntrySize) {
        const uint32_t compressedSize = loadU32(entry);
        const uint32_t uncompressedSize = loadU32(entry + 4);
        if (compressedSize == uncompressedSize) {
            // Stored block: its bytes go out as they stand, after what was decoded before.
            if (!writeAll(buffers->output, collected, out) || !writeAll(block, compressedSize, out))
                return -3;
            collected = 0;
        } else {
            if (!holdOutputBuffer(buffers, size_t(outputLimit) + kWriteBatch)) return -3;
            lzo_uint decoded = lzo_uint(outputLimit);
            if (lzo1x_decompress_safe(block, compressedSize, buffers->output + collected,
                                      &decoded, nullptr) != LZO_E_OK)
                return -3;
            // The decoder's length counts, not the table's uncompressedSize.
            collected += decoded;
            if (collected >= kWriteBatch) {
                if (!writeAll(buffers->output, collected, out)) return -3;
                collected = 0;
            }
        }
        block += compressedSize;
    }
    return writeAll(buffers->output, collected, out) ? 0 : -3;
}

void releaseChunkDecodeBuffers(ChunkDecodeBuffers* buffers) {
    std::free(buffers->output);
    buffers->output = nullptr;
    buffers->capacity = 0;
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
        bytes = static_cast<uint8_t*>(std::malloc(count ? count : 1));
        haveBytes = bytes && readFile(bytes, count, in) == count;
    }
    closeFile(in);
    const int rc = haveBytes ? decodeChunk(bytes, size_t(fileSize), out) : -3;
    std::free(bytes);
    return rc;
}
