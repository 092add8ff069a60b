// Whole-file streams, see whole_file.h. The table is read whole (8 bytes a block, bounded by
// the file's size); blocks are read one at a time into a buffer of the largest compressed
// block and decoded into about 1 MiB of output before each write, so memory stays a few
// blocks whatever the package's size.
#include "decompress/whole_file.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {

// Opens a whole-file stream and decodes it block by block. openWholeFileStream checks the header
// and table, decodes the first block and settles the codec; expandWholeFileStream then relies on
// that table, layout and method, so it needs a successful open first. Blocks lie one after
// another, and the file position carries from each to the next, so whatever skips or revisits
// blocks must seek. The caller releases the stream whether or not the open succeeded.
constexpr size_t kOutputBatch = size_t(1) << 20;
// An uncompressed package stays below 2 GiB.
constexpr uint64_t kLargestPackage = 0x7FFFFFFF;

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int fail(ExpandError* error, ExpandFailure failure) {
    error->failure = failure;
    return -1;
}

// `block` is -1 when the fault lies in the header or the table rather than in one block.
int failStream(ExpandError* error, StreamFault fault, int64_t block) {
    error->stream.fault = fault;
    error->stream.block = block;
    return fail(error, fault == kStreamNoMemory ? kExpandNoMemory : kExpandDamaged);
}

// Owns both buffers and the decoder, so the early returns below need no cleanup of their own.
struct BlockBuffers {
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    BlockDecoder decoder;
    ~BlockBuffers() {
        std::free(input);
        std::free(output);
        releaseBlockDecoder(&decoder);
    }
};

// Decodes one block whose codec may not be known yet: LZO first, then zlib when the block
// begins like a zlib stream. 0 (stream->method set), or -1.
int decodeWithAnyCodec(BlockDecoder* decoder, WholeFileStream* stream, const uint8_t* in,
                       uint32_t inSize, uint8_t* out, uint32_t outSize) {
    // Equal sizes mean a stored block, which tells nothing about the codec: it is passed on with
    // the method as it stands, possibly 0, and leaves it unchanged.
    if (stream->method != 0 || inSize == outSize)
        return decodeBlock(decoder, stream->method, in, inSize, out, outSize) == 0 ? 0 : -1;
    if (decodeBlock(decoder, kCodecLzo, in, inSize, out, outSize) == 0) {
        stream->method = kCodecLzo;
        return 0;
    }
    // The failed LZO attempt may have left bytes in `out`; the zlib attempt starts again at its
    // beginning.
    if (looksLikeZlibHeader(in, inSize) &&
        decodeBlock(decoder, kCodecZlib, in, inSize, out, outSize) == 0) {
        stream->method = kCodecZlib;
        return 0;
    }
    return -1;
}

// Reads block `index` (the file standing at it) into `input` and decodes it into `out`. In
// a stream cut short, a block the file does not hold whole is the data ending early.
int readAndDecodeWith(FILE* file, WholeFileStream* stream, uint8_t* input, BlockDecoder* decoder,
                      uint32_t index, uint8_t* out, ExpandError* error) {
    uint32_t compressedSize = 0, decodedSize = 0;
    streamBlockSizes(stream->table, index, &compressedSize, &decodedSize);
    if (compressedSize != 0 && readFile(input, compressedSize, file) != compressedSize)
        return stream->cut ? failStream(error, kStreamTruncated, index) : fail(error, kExpandRead);
    if (decodeWithAnyCodec(decoder, stream, input, compressedSize, out, decodedSize) != 0) {
        error->method = stream->method;
        return failStream(error, kStreamDamagedBlock, index);
    }
    return 0;
}

int readAndDecode(FILE* file, WholeFileStream* stream, BlockBuffers* buffers, uint32_t index,
                  uint8_t* out, ExpandError* error) {
    return readAndDecodeWith(file, stream, buffers->input, &buffers->decoder, index, out, error);
}

bool takeBuffers(const WholeFileStream* stream, BlockBuffers* buffers, size_t outputRoom) {
    const StreamLayout& l = stream->layout;
    // At least one byte is requested, because malloc(0) may return null and would pass for a lack
    // of memory.
    buffers->input = static_cast<uint8_t*>(std::malloc(l.largestCompressed ? l.largestCompressed : 1));
    buffers->output = static_cast<uint8_t*>(std::malloc(outputRoom ? outputRoom : 1));
    return buffers->input && buffers->output;
}

}  // namespace

void releaseWholeFileStream(WholeFileStream* stream) {
    // The reset clears the pointer, so releasing twice is harmless.
    std::free(stream->table);
    *stream = WholeFileStream();
}

bool mayBeWholeFileStream(uint32_t word) {
    // A power of two shares no bit with the number below it: 0x2000 & 0x1FFF is 0, while 0x3000 &
    // 0x2FFF leaves 0x2000 and is rejected. The lower bound keeps out 0, which would pass the bit
    // test.
    return word >= kWholeFileMinBlockSize && word <= kWholeFileMaxBlockSize &&
           (word & (word - 1)) == 0;
}

int openWholeFileStream(FILE* file, uint64_t fileSize, WholeFileStream* stream,
                        ExpandError* error, bool cutAllowed) {
    releaseWholeFileStream(stream);
    *error = ExpandError();
    stream->fileSize = fileSize;
    uint8_t header[kStreamHeaderSize];
    if (fileSize < kStreamHeaderSize) return failStream(error, kStreamTruncated, -1);
    if (seekFile(file, 0) != 0 || readFile(header, sizeof header, file) != sizeof header)
        return fail(error, kExpandRead);
    const uint32_t blockSize = loadU32(header + 4);
    const uint32_t total = loadU32(header + 12);
    if (!mayBeWholeFileStream(blockSize)) return failStream(error, kStreamBadBlockSize, -1);
    if (total == 0) return failStream(error, kStreamTotalsDisagree, -1);
    if (total > kLargestPackage) return fail(error, kExpandTooLarge);

    const uint64_t blocks = (uint64_t(total) + blockSize - 1) / blockSize;
    const uint64_t tableEnd = kStreamHeaderSize + blocks * kStreamBlockEntrySize;
    if (tableEnd > fileSize) return failStream(error, kStreamTruncated, -1);
    stream->table = static_cast<uint8_t*>(std::malloc(size_t(tableEnd)));
    if (!stream->table) return fail(error, kExpandNoMemory);
    for (size_t i = 0; i < sizeof header; ++i) stream->table[i] = header[i];
    const size_t rest = size_t(tableEnd) - sizeof header;
    if (readFile(stream->table + sizeof header, rest, file) != rest)
        return fail(error, kExpandRead);
    // A stream cut short is measured as its header says it is; its blocks are then read while
    // the file holds them.
    uint64_t streamSize = fileSize;
    const uint64_t declared = tableEnd + loadU32(header + 8);
    if (cutAllowed && declared > fileSize) {
        streamSize = declared;
        stream->cut = true;
    }
    if (readStreamLayout(stream->table, size_t(tableEnd), streamSize, wholeFileStreamLimits(),
                         &stream->layout, &error->stream) != 0)
        return fail(error, error->stream.fault == kStreamNoMemory ? kExpandNoMemory
                                                                  : kExpandDamaged);
    if (stream->layout.blockCount != blocks) return failStream(error, kStreamTotalsDisagree, -1);

    // The first block must be the start of a package.
    BlockBuffers buffers;
    if (!takeBuffers(stream, &buffers, stream->layout.largestDecoded))
        return fail(error, kExpandNoMemory);
    if (readAndDecode(file, stream, &buffers, 0, buffers.output, error) != 0) return -1;
    uint32_t firstCompressed = 0, firstDecoded = 0;
    streamBlockSizes(stream->table, 0, &firstCompressed, &firstDecoded);
    if (firstDecoded < 4 || loadU32(buffers.output) != kPackageTag) return fail(error, kExpandNotPackage);

    // Stored blocks name no codec: the first compressed one does.
    for (uint32_t i = 1; i < stream->layout.blockCount && stream->method == 0 &&
                         firstCompressed == firstDecoded;
         ++i) {
        uint32_t c = 0, d = 0;
        streamBlockSizes(stream->table, i, &c, &d);
        if (c != d) {
            if (readAndDecode(file, stream, &buffers, i, buffers.output, error) != 0) return -1;
            break;
        }
        if (c != 0 && seekFile(file, uint64_t(tellFile(file)) + c) != 0)
            return fail(error, kExpandRead);
    }
    error->method = stream->method;
    return 0;
}

int decodeWholeFileBlock(FILE* file, WholeFileStream* stream, uint32_t index, uint64_t offset,
                         uint8_t* input, BlockDecoder* decoder, uint8_t* out, ExpandError* error) {
    if (seekFile(file, offset) != 0) return fail(error, kExpandRead);
    return readAndDecodeWith(file, stream, input, decoder, index, out, error);
}

int expandWholeFileStream(FILE* file, WholeFileStream* stream, FILE* out, ExpandError* error) {
    *error = ExpandError();
    error->method = stream->method;
    const StreamLayout& layout = stream->layout;
    size_t room = kOutputBatch;
    // The buffer must hold the largest block, or a block could overrun it even just after a flush.
    if (room < layout.largestDecoded) room = layout.largestDecoded;
    BlockBuffers buffers;
    if (!takeBuffers(stream, &buffers, room)) return fail(error, kExpandNoMemory);
    // The open left the file behind the last block it looked at, so decoding goes back to the
    // first.
    if (seekFile(file, layout.dataOffset) != 0) return fail(error, kExpandRead);

    size_t collected = 0;
    for (uint32_t i = 0; i < layout.blockCount; ++i) {
        uint32_t compressedSize = 0, decodedSize = 0;
        streamBlockSizes(stream->table, i, &compressedSize, &decodedSize);
        // `collected` never exceeds `room`, so the subtraction cannot wrap. With 1 MiB of room and
        // blocks of 128 KiB, eight fit; the ninth finds 0 bytes left and causes the write.
        if (room - collected < decodedSize) {
            if (writeFile(buffers.output, collected, out) != collected)
                return fail(error, kExpandWrite);
            collected = 0;
        }
        if (readAndDecode(file, stream, &buffers, i, buffers.output + collected, error) != 0)
            return -1;
        collected += decodedSize;
    }
    // Writes what the loop still holds, since it flushes only to make room for another block.
    if (collected != 0 && writeFile(buffers.output, collected, out) != collected)
        return fail(error, kExpandWrite);
    return 0;
}
