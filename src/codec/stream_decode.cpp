// Stream decoding over LZO1X (the bounded "safe" decoder) and libdeflate's whole-buffer zlib
// decoder. The table is checked whole before the first block is decoded, so a stream that
// lies about its sizes fails before any output is made; blocks are decoded straight into
// their place in the output, each to exactly the size the table gives it.
#include "codec/stream_decode.h"

#include <libdeflate.h>
#include <lzo/lzo1x.h>

#include <cstdlib>
#include <cstring>

namespace {

// Turns a block-compressed stream back into its bytes, or reports a fault and, where one can be
// named, the block. decodeStream has readStreamLayout check the header and table, then takes each
// entry through streamBlockSizes, reserveOutput and decodeBlock, moving one position through the
// input and another through the output. BlockDecoder sets up each codec at its first use and
// DecodedBytes keeps its buffer between streams, so a caller can reuse both and must release both.
constexpr uint64_t kStoredBlockFactor = 2;
constexpr uint64_t kDecodedBlockFactor = 50;
// Outputs up to this size are taken in one piece; larger ones grow as blocks decode, so a
// table that promises much more than its blocks hold costs no more than one block's room.
constexpr size_t kWholeOutputAtOnce = size_t(64) << 20;

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Always returns -1, so a caller can record the fault and leave in one statement.
int fail(StreamError* error, StreamFault fault, int64_t block) {
    error->fault = fault;
    error->block = block;
    return -1;
}

// Clearing the lowest set bit leaves 0 only when there was just one: 4096 & 4095 is 0, but 6144 &
// 6143 is 4096.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// For a 100 MiB total in 128 KiB blocks, an empty buffer grows to 128 KiB, then 256 KiB, 512 KiB
// and so on, capped at the total; a 10 MiB total is taken whole at the first block. The buffer may
// move, so pointers into it do not outlast a call.
bool reserveOutput(DecodedBytes* out, size_t needed, size_t total) {
    if (out->capacity >= needed) return true;
    size_t grown = total <= kWholeOutputAtOnce ? total : out->capacity * 2;
    if (grown > total) grown = total;
    if (grown < needed) grown = needed;
    uint8_t* bigger = static_cast<uint8_t*>(std::realloc(out->data, grown ? grown : 1));
    // A failed realloc leaves the old buffer valid and still owned by out, so releaseDecodedBytes
    // can free it.
    if (!bigger) return false;
    out->data = bigger;
    out->capacity = grown;
    return true;
}

}  // namespace

// The two flags are off: chunk streams may have any block size in range, and blocks other than the
// last may be short.
StreamLimits chunkStreamLimits() {
    return StreamLimits{kChunkStreamMaxBlocks, 1, kChunkStreamMaxBlockSize, false, false};
}

StreamLimits wholeFileStreamLimits() {
    // 2 GiB of 4 KiB blocks.
    return StreamLimits{0x80000, kWholeFileMinBlockSize, kWholeFileMaxBlockSize, true, true};
}

int readStreamLayout(const uint8_t* data, size_t have, uint64_t streamSize,
                     const StreamLimits& limits, StreamLayout* layout, StreamError* error) {
    *error = StreamError();
    *layout = StreamLayout();
    // With have at least 16 and no more than streamSize, the later subtractions have - pos and
    // streamSize - pos cannot wrap.
    if (data == nullptr || have < kStreamHeaderSize || streamSize < have)
        return fail(error, kStreamTruncated, -1);
    layout->tag = loadU32(data);
    layout->blockSize = loadU32(data + 4);
    layout->compressedTotal = loadU32(data + 8);
    layout->uncompressedTotal = loadU32(data + 12);
    const uint32_t blockSize = layout->blockSize;
    if (blockSize < limits.minBlockSize || blockSize > limits.maxBlockSize || blockSize == 0 ||
        (limits.powerOfTwoBlocks && !isPowerOfTwo(blockSize)))
        return fail(error, kStreamBadBlockSize, -1);

    // The factors are 64-bit, so the products are too. At the largest chunk block size the decoded
    // limit is 50 x 5368709 = 268435450, just under 256 MiB.
    const uint64_t storedLimit = kStoredBlockFactor * blockSize;
    const uint64_t decodedLimit = kDecodedBlockFactor * blockSize;
    uint64_t compressedSum = 0, decodedSum = 0;
    uint32_t count = 0;
    size_t pos = kStreamHeaderSize;
    // The table stores no count, so its end is found by adding up. With a compressed total of 300,
    // entries of 200 and 100 end it after two; 200 and 150 also end it, but the sum of 350 then
    // fails the totals check. At least one entry is read, even when the total is 0.
    do {
        // Tested before the read, so exactly maxBlocks entries are still accepted. It also bounds
        // a run of entries with compressed size 0, which never advance the sum.
        if (count == limits.maxBlocks) return fail(error, kStreamTooManyBlocks, count);
        if (have - pos < kStreamBlockEntrySize) return fail(error, kStreamTruncated, -1);
        const uint32_t compressedSize = loadU32(data + pos);
        const uint32_t decodedSize = loadU32(data + pos + 4);
        if (compressedSize > storedLimit || decodedSize > decodedLimit)
            return fail(error, kStreamBlockTooLarge, count);
        if (compressedSize > layout->largestCompressed) layout->largestCompressed = compressedSize;
        if (decodedSize > layout->largestDecoded) layout->largestDecoded = decodedSize;
        compressedSum += compressedSize;
        decodedSum += decodedSize;
        pos += kStreamBlockEntrySize;
        ++count;
    } while (compressedSum < layout->compressedTotal);
    layout->blockCount = count;
    layout->dataOffset = pos;
    if (compressedSum != layout->compressedTotal || decodedSum != layout->uncompressedTotal)
        return fail(error, kStreamTotalsDisagree, -1);

    // With blockSize 4096, 10000 bytes must be split as 4096, 4096, 1808. A last block of 0 bytes
    // passes only as the sole block, which is how an empty stream looks.
    if (limits.fullBlocks) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t decodedSize = loadU32(data + kStreamHeaderSize + 8 * size_t(i) + 4);
            const bool last = i + 1 == count;
            if (last ? (decodedSize > blockSize || (decodedSize == 0 && count > 1))
                     : decodedSize != blockSize)
                return fail(error, kStreamBadBlockLayout, i);
        }
    }

    // Measured from streamSize rather than have, so a caller can check a layout with only the
    // front of the stream in memory.
    const uint64_t dataBytes = streamSize - pos;
    if (dataBytes < compressedSum) {
        // Name the block the data end in.
        uint64_t end = 0;
        // With blocks of 100 and 200 bytes and 250 bytes of data, the running end goes 100, 300,
        // so block 1 is named.
        for (uint32_t i = 0; i < count; ++i) {
            end += loadU32(data + kStreamHeaderSize + 8 * size_t(i));
            if (end > dataBytes) return fail(error, kStreamTruncated, i);
        }
        return fail(error, kStreamTruncated, -1);
    }
    if (dataBytes > compressedSum) return fail(error, kStreamTrailingBytes, -1);
    return 0;
}

// Does no bounds check: index must be below the layout's blockCount. Entry 2 is read at 16 + 2 x 8
// = 32.
void streamBlockSizes(const uint8_t* data, uint32_t index, uint32_t* compressedSize,
                      uint32_t* uncompressedSize) {
    const uint8_t* entry = data + kStreamHeaderSize + size_t(index) * kStreamBlockEntrySize;
    *compressedSize = loadU32(entry);
    *uncompressedSize = loadU32(entry + 4);
}

// Leaves the decoder as it was when new, so it can be used again.
void releaseBlockDecoder(BlockDecoder* decoder) {
    if (decoder->zlib) libdeflate_free_decompressor(decoder->zlib);
    decoder->zlib = nullptr;
    decoder->lzoReady = false;
}

bool looksLikeZlibHeader(const uint8_t* in, uint32_t inSize) {
    if (inSize < 2) return false;
    // The two bytes are read high byte first for the check: 0x78 0x9C gives 30876, which is 31 x
    // 996.
    const uint32_t header = uint32_t(in[0]) << 8 | in[1];
    return (in[0] & 0x0F) == 8 && (in[0] >> 4) <= 7 && (in[1] & 0x20) == 0 && header % 31 == 0;
}

int decodeBlock(BlockDecoder* decoder, uint32_t method, const uint8_t* in, uint32_t inSize,
                uint8_t* out, uint32_t outSize) {
    // Comes before the method is looked at, so a stored block is copied whatever the method. This
    // is why an encoder must never emit an encoding of equal size.
    if (inSize == outSize) {
        if (inSize) std::memcpy(out, in, inSize);
        return 0;
    }
    if (method == kCodecLzo) {
        if (!decoder->lzoReady) {
            if (lzo_init() != LZO_E_OK) return -2;
            decoder->lzoReady = true;
        }
        // Goes in as the room at out and comes back as the bytes written; a short result is caught
        // by comparing it with outSize. Input left over makes LZO return an error of its own.
        lzo_uint decoded = outSize;
        const int rc = lzo1x_decompress_safe(in, inSize, out, &decoded, nullptr);
        return rc == LZO_E_OK && decoded == outSize ? 0 : -1;
    }
    if (method == kCodecZlib) {
        if (!decoder->zlib) {
            decoder->zlib = libdeflate_alloc_decompressor();
            if (!decoder->zlib) return -2;
        }
        // libdeflate checks the header and the Adler-32; every input byte must be used.
        size_t used = 0, decoded = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress_ex(
            decoder->zlib, in, inSize, out, outSize, &used, &decoded);
        // Because used and decoded are asked for, libdeflate can report success with input left
        // over or output short, so both are compared here.
        return rc == LIBDEFLATE_SUCCESS && used == inSize && decoded == outSize ? 0 : -1;
    }
    return -3;
}

void releaseDecodedBytes(DecodedBytes* bytes) {
    std::free(bytes->data);
    bytes->data = nullptr;
    bytes->size = 0;
    bytes->capacity = 0;
}

int decodeStream(BlockDecoder* decoder, uint32_t method, const uint8_t* data, size_t size,
                 const StreamLimits& limits, DecodedBytes* out, StreamError* error) {
    // Set first, so after a failure size is 0 even if some blocks were already written; the buffer
    // and its capacity stay for the next stream.
    out->size = 0;
    StreamLayout layout;
    if (readStreamLayout(data, size, size, limits, &layout, error) != 0) return -1;
    // Tested after the layout, so a malformed stream reports its own fault first. It also means
    // decodeBlock cannot return -3 below.
    if (method != kCodecLzo && method != kCodecZlib)
        return fail(error, kStreamUnsupportedMethod, -1);

    const size_t total = layout.uncompressedTotal;
    const uint8_t* block = data + layout.dataOffset;
    size_t written = 0;
    for (uint32_t i = 0; i < layout.blockCount; ++i) {
        uint32_t compressedSize = 0, decodedSize = 0;
        streamBlockSizes(data, i, &compressedSize, &decodedSize);
        // The layout check made the decoded sizes sum to total, so written + decodedSize never
        // passes it.
        if (!reserveOutput(out, written + decodedSize, total))
            return fail(error, kStreamNoMemory, i);
        const int rc = decodeBlock(decoder, method, block, compressedSize, out->data + written,
                                   decodedSize);
        // Only -1 speaks of the data; a codec that could not be set up is reported as
        // kStreamNoMemory.
        if (rc != 0) return fail(error, rc == -1 ? kStreamDamagedBlock : kStreamNoMemory, i);
        written += decodedSize;
        block += compressedSize;
    }
    out->size = written;
    return 0;
}

// The texts are clauses without capital or full stop, to be set into a longer message.
const char* streamFaultText(StreamFault fault) {
    switch (fault) {
    case kStreamOk: return "no fault";
    case kStreamTruncated: return "the data end early";
    case kStreamBadBlockSize: return "its block size is out of bounds";
    case kStreamTooManyBlocks: return "its block table has too many entries";
    case kStreamBlockTooLarge: return "a block is larger than its block size allows";
    case kStreamTotalsDisagree: return "its block table does not add up to its totals";
    case kStreamBadBlockLayout: return "a block other than the last is not full";
    case kStreamDamagedBlock: return "a block does not decode";
    case kStreamTrailingBytes: return "bytes follow its last block";
    case kStreamNoMemory: return "not enough memory";
    case kStreamUnsupportedMethod: return "its codec is not decoded";
    }
    return "unknown fault";
}
