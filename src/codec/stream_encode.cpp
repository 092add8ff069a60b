// Stream layout and the one-thread stream encoder, see stream_encode.h.
#include "codec/stream_encode.h"

#include <cstdlib>

namespace {

// Writes a stream as a little-endian head followed by its encoded blocks. encodeStream leaves
// space for the head, packs the blocks behind it while noting their sizes, then has
// storeStreamHead fill the space, since the sizes are known only at the end. streamBlockCount and
// streamHeadSize fix where the first block goes, so both steps must use the same count. The
// encoder must already be open.
void putU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

// Rounds up: 131072 bytes give 1 block, 131073 give 2, and 0 gives none.
uint64_t streamBlockCount(uint64_t uncompressedSize) {
    return (uncompressedSize + kStreamBlockSize - 1) / kStreamBlockSize;
}

uint64_t streamHeadSize(uint64_t blockCount) {
    return kStreamHeaderSize + blockCount * kStreamBlockEntrySize;
}

int storeStreamHead(uint8_t* out, const uint32_t* compressedSizes, uint64_t blockCount,
                    uint64_t uncompressedSize) {
    if (blockCount != streamBlockCount(uncompressedSize) || uncompressedSize > UINT32_MAX)
        return -1;
    uint64_t total = 0;
    uint64_t left = uncompressedSize;
    uint8_t* entry = out + kStreamHeaderSize;
    // Each entry takes a full block until the rest is smaller: 300000 bytes give 131072, 131072
    // and 37856.
    for (uint64_t i = 0; i < blockCount; ++i, entry += kStreamBlockEntrySize) {
        const uint32_t decoded = left < kStreamBlockSize ? uint32_t(left) : kStreamBlockSize;
        putU32(entry, compressedSizes[i]);
        putU32(entry + 4, decoded);
        total += compressedSizes[i];
        left -= decoded;
    }
    // The sum is kept in 64 bits so that this test can see it pass 32. On failure the table has
    // been written but the header has not.
    if (total > UINT32_MAX) return -1;
    putU32(out, kPackageTag);
    putU32(out + 4, kStreamBlockSize);
    putU32(out + 8, uint32_t(total));
    putU32(out + 12, uint32_t(uncompressedSize));
    return 0;
}

int encodeStream(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t** out,
                 size_t* outSize) {
    *out = nullptr;
    *outSize = 0;
    if (size == 0) return -1;
    const uint64_t blocks = streamBlockCount(size);
    const uint64_t head = streamHeadSize(blocks);
    // Every block at its largest encoding: the bound of the whole stream.
    const uint64_t room = head + blocks * encodedBlockRoom(kStreamBlockSize);
    if (room > SIZE_MAX) return -1;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(room)));
    uint32_t* sizes = static_cast<uint32_t*>(std::malloc(size_t(blocks) * sizeof(uint32_t)));
    // Either allocation failing skips the loop and the head, and falls through to the shared
    // clean-up, where freeing null is harmless.
    int rc = buffer && sizes ? 0 : -1;
    size_t used = size_t(head);
    for (uint64_t i = 0; rc == 0 && i < blocks; ++i) {
        const size_t start = size_t(i) * kStreamBlockSize;
        const size_t n = size - start < kStreamBlockSize ? size - start : kStreamBlockSize;
        size_t got = 0;
        // Blocks are packed without gaps, and none exceeds its share of room, so the space left
        // always covers this one's bound.
        rc = encodeBlock(encoder, in + start, n, buffer + used, &got);
        sizes[i] = uint32_t(got);
        used += got;
    }
    if (rc == 0) rc = storeStreamHead(buffer, sizes, blocks, size);
    std::free(sizes);
    if (rc != 0) {
        std::free(buffer);
        return -1;
    }
    *out = buffer;
    *outSize = used;
    return 0;
}
