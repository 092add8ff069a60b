// The compressing output, see compressed_output.h. Bytes come in one piece after another;
// a block is handed to the pool when it is full or its chunk ends, and when the pool's ring
// is full the oldest encoding is written out before more is taken in.
#include "compress/compressed_output.h"

#include <cstdlib>
#include <cstring>

#include "codec/stream_encode.h"
#include "package/byte_reader.h"
#include "package/summary.h"
#include "package/title_layout.h"

namespace {

// The scratch buffer's size from opening on; holdScratch replaces it when a larger summary piece,
// stream head or chunk table comes.
constexpr size_t kScratchStart = 64 * 1024;

// Growing does not keep the old contents, so callers ask for room before they fill it. After a
// failed allocation the room is 0, which matches the null buffer.
bool holdScratch(CompressedOutput* out, uint64_t bytes) {
    if (bytes <= out->scratchRoom) return true;
    if (bytes > SIZE_MAX) return false;
    std::free(out->scratch);
    out->scratch = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    out->scratchRoom = out->scratch ? size_t(bytes) : 0;
    return out->scratch != nullptr;
}

// Only the first failure is kept, and it is also what is returned: a later call with another
// status still gives back the first one.
CompressStatus fail(CompressedOutput* out, CompressStatus status) {
    if (out->status == kCompressOk) out->status = status;
    return out->status;
}

// Leaves the file positioned behind the bytes written, so after patching an earlier place the
// caller must seek back to the end.
bool writeAt(CompressedOutput* out, uint64_t position, const void* data, size_t size) {
    return seekFile(out->file, position) == 0 && writeFile(data, size, out->file) == size;
}

// Writes the oldest encoding behind the stream it belongs to; the stream's head goes over
// its room when its last block is out.
CompressStatus writeOldest(CompressedOutput* out) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Once collectBlock has been called, every way out of this function releases the slot exactly
    // once, failures included.
    if (collectBlock(&out->pool, &data, &size) != 0) {
        releaseCollected(&out->pool);
        return fail(out, kCompressEncodeFailed);
    }
    const ChunkSpan& span = out->spans[out->outSpan];
    const uint64_t blocks = streamBlockCount(span.size);
    // The first block of a stream skips the room for the head, whose contents are not known until
    // the last block's size is. The old blockSizes can be dropped here because the previous
    // stream's head is already written.
    if (out->outBlock == 0) {
        out->streamStart = out->outPosition;
        out->streamBytes = 0;
        out->outPosition += streamHeadSize(blocks);
        if (blocks > out->blockRoom) {
            std::free(out->blockSizes);
            out->blockSizes = static_cast<uint32_t*>(std::malloc(size_t(blocks) * 4));
            out->blockRoom = out->blockSizes ? blocks : 0;
            if (!out->blockSizes) {
                releaseCollected(&out->pool);
                return fail(out, kCompressNoMemory);
            }
        }
        // The file may still stand behind the summary or the bytes in the clear, so the position
        // is set before the stream's first block.
        if (seekFile(out->file, out->outPosition) != 0) {
            releaseCollected(&out->pool);
            return fail(out, kCompressWriteFailed);
        }
    }
    // A chunk whose stream comes to exactly its decoded size is read as a stored chunk: its
    // last block is then encoded again to another size.
    if (out->table && out->outBlock + 1 == blocks &&
        streamHeadSize(blocks) + out->streamBytes + size == span.size) {
        // The block's input stays valid only until releaseCollected, so the second encoding is
        // made before the slot is given up.
        const uint8_t* input = nullptr;
        uint32_t inputSize = 0;
        collectedInput(&out->pool, &input, &inputSize);
        size_t fixed = 0;
        // Buffer and encoder are made the first time a chunk needs them and kept for later chunks.
        if (!out->fixBuffer) {
            out->fixBuffer = static_cast<uint8_t*>(std::malloc(encodedBlockRoom(kStreamBlockSize)));
            if (!out->fixBuffer ||
                openBlockEncoder(&out->fixEncoder, out->options.method, out->options.level) != 0) {
                releaseCollected(&out->pool);
                return fail(out, kCompressNoMemory);
            }
        }
        // The last argument is the size to avoid. In a span of 5000 bytes whose head and earlier
        // blocks take 4200, a last block of 800 would give exactly 5000; any other size breaks the
        // tie.
        if (encodeBlockAvoiding(&out->fixEncoder, input, inputSize, out->fixBuffer, &fixed,
                                size) != 0) {
            releaseCollected(&out->pool);
            return fail(out, kCompressEncodeFailed);
        }
        data = out->fixBuffer;
        size = uint32_t(fixed);
    }
    const bool written = writeFile(data, size, out->file) == size;
    // `data` may point into the pool's slot, so the slot is released only after the write, and the
    // write's result is looked at after that.
    releaseCollected(&out->pool);
    if (!written) return fail(out, kCompressWriteFailed);
    out->blockSizes[out->outBlock++] = size;
    out->outPosition += size;
    out->streamBytes += size;
    // This limit also keeps the stream positions within the 32-bit words of the chunk table below.
    if (out->outPosition > kLargestPackage) return fail(out, kCompressTooLarge);
    if (out->outBlock < blocks) return kCompressOk;

    const uint64_t head = streamHeadSize(blocks);
    if (!holdScratch(out, head)) return fail(out, kCompressNoMemory);
    if (storeStreamHead(out->scratch, out->blockSizes, blocks, span.size) != 0)
        return fail(out, kCompressTooLarge);
    if (!writeAt(out, out->streamStart, out->scratch, size_t(head)) ||
        seekFile(out->file, out->outPosition) != 0)
        return fail(out, kCompressWriteFailed);
    if (out->table) {
        // The compressed size counts the stream's head as well as its blocks, since streamStart
        // lies in front of the head.
        out->table[out->outSpan] = ChunkEntry{span.offset, span.size, uint32_t(out->streamStart),
                                              uint32_t(out->outPosition - out->streamStart)};
    }
    ++out->outSpan;
    out->outBlock = 0;
    return kCompressOk;
}

// The summary's bytes [received, received + size) with the compression words filled in.
CompressStatus passSummary(CompressedOutput* out, const uint8_t* data, size_t size) {
    if (!holdScratch(out, size)) return fail(out, kCompressNoMemory);
    // The patches go into a copy, as the caller's bytes are const.
    std::memcpy(out->scratch, data, size);
    uint8_t words[12];
    storeU32(words, out->flagsValue);
    storeU32(words + 4, uint32_t(out->options.method));
    storeU32(words + 8, out->spanCount);
    // The second patch is the last 8 bytes before summaryEnd, compressionFlags and then
    // chunkCount, taken from words + 4 on.
    const struct {
        uint64_t at;
        const uint8_t* bytes;
    } patches[] = {{out->flagsPosition, words}, {uint64_t(out->summaryEnd) - 8, words + 4}};
    for (const auto& patch : patches) {
        const uint64_t length = patch.bytes == words ? 4 : 8;
        // Each byte is tested by itself because a piece may end inside a word. With 100 bytes
        // received, a piece of 10 and a word at 108, bytes 108 and 109 are set now, 110 and 111
        // with the next piece.
        for (uint64_t p = patch.at; p < patch.at + length; ++p)
            if (p >= out->received && p < out->received + size)
                out->scratch[p - out->received] = patch.bytes[p - patch.at];
    }
    // Written at the file's current position: this relies on the file standing at offset 0 when
    // opened and on nothing else being written until the summary is through.
    if (writeFile(out->scratch, size, out->file) != size) return fail(out, kCompressWriteFailed);
    out->received += size;
    return kCompressOk;
}

}  // namespace

CompressedOutput::~CompressedOutput() { releaseCompressedOutput(this); }

uint64_t compressedChunksStart(const UpkInfo* summary) {
    const uint64_t table = chunkTableStart(summary);
    // Rows that keep the standard summary (the 805 records row) keep its chunks too.
    if (isStandardLayout(summary->layout) || summary->layout->middleWords == 0 ||
        summary->nameOffset < table)
        return table;
    // The chunks start at the name table only for a layout with middleWords whose name table does
    // not lie before the chunk table's place.
    return summary->nameOffset;
}

CompressStatus openCompressedOutput(CompressedOutput* out, FILE* file,
                                    const CompressSettings& options, uint64_t total,
                                    const UpkInfo* summary, const ChunkPlan* plan) {
    releaseCompressedOutput(out);
    out->status = kCompressOk;
    out->file = file;
    out->options = options;
    out->total = total;
    out->received = out->outPosition = out->streamStart = 0;
    out->fillSpan = out->outSpan = out->outBlock = out->fillSize = 0;
    out->fill = nullptr;
    // The upper limit also lets `total` fit the 32-bit span size below.
    if (total == 0 || total > kLargestPackage) return fail(out, kCompressTooLarge);
    if (options.wholeFile) {
        // The single span lives in `out` itself. `table` stays null for a whole file, which is how
        // the later steps know to leave out the chunk table and the stored-chunk check.
        out->wholeSpan = ChunkSpan{0, uint32_t(total)};
        out->spans = &out->wholeSpan;
        out->spanCount = 1;
        out->summaryEnd = 0;
    } else {
        if (!summary || !plan || plan->count == 0) return fail(out, kCompressWrongLength);
        const uint64_t end = chunkTableStart(summary);
        const uint64_t first = plan->chunks[0].offset;
        // A first chunk before the end of chunkCount would overlap the summary, which is passed
        // through separately.
        if (first < end || first >= total) return fail(out, kCompressWrongLength);
        // Borrowed from the plan, which must outlive the output.
        out->spans = plan->chunks;
        out->spanCount = plan->count;
        out->summaryEnd = uint32_t(end);
        out->chunksStart = uint32_t(first);
        out->flagsPosition = uint32_t(packageFlagsStart(summary));
        out->flagsValue = summary->packageFlags | kCompressedPackageFlag;
        out->dependsOffset = summary->dependsOffset;
        out->table = static_cast<ChunkEntry*>(std::calloc(plan->count, sizeof(ChunkEntry)));
        if (!out->table) return fail(out, kCompressNoMemory);
        // With summaryEnd 100, a first chunk at 150 and 3 entries of 16 bytes, the table takes 100
        // to 148, the clear bytes 148 to 198, and the first stream starts at 198.
        out->outPosition = first + uint64_t(plan->count) * sizeof(ChunkEntry);
    }
    if (!holdScratch(out, kScratchStart) ||
        openCompressPool(&out->pool, options.method, options.level, options.threads) != 0)
        return fail(out, kCompressNoMemory);
    return kCompressOk;
}

CompressStatus writeCompressed(CompressedOutput* out, const uint8_t* data, size_t size) {
    if (out->status != kCompressOk) return out->status;
    // `received` never passes `total`, so the subtraction cannot wrap.
    if (size > out->total - out->received) return fail(out, kCompressWrongLength);
    while (size > 0) {
        if (out->received < out->summaryEnd) {
            const uint64_t left = out->summaryEnd - out->received;
            const size_t piece = size < left ? size : size_t(left);
            if (passSummary(out, data, piece) != kCompressOk) return out->status;
            data += piece;
            size -= piece;
            continue;
        }
        if (out->received < out->chunksStart) {
            // In the clear behind the chunk table's room.
            const uint64_t left = out->chunksStart - out->received;
            const size_t piece = size < left ? size : size_t(left);
            // The clear bytes move back by the table's size: with 3 entries, byte 120 of the
            // package lands at 168.
            if (!writeAt(out, out->received + uint64_t(out->spanCount) * sizeof(ChunkEntry), data,
                         piece))
                return fail(out, kCompressWriteFailed);
            out->received += piece;
            data += piece;
            size -= piece;
            continue;
        }
        if (!out->fill) {
            // Null means that every slot is in use. Writing the oldest block frees one, and the
            // loop then asks again without having consumed any input.
            out->fill = nextBlockInput(&out->pool);
            if (!out->fill) {
                if (writeOldest(out) != kCompressOk) return out->status;
                continue;
            }
            out->fillSize = 0;
        }
        // The block ends at the next multiple of the block size within its chunk, or there.
        const ChunkSpan& span = out->spans[out->fillSpan];
        // The spans must follow one another without gaps, since the place within the chunk comes
        // from the count of all bytes received.
        const uint64_t inChunk = out->received - span.offset;
        const uint64_t chunkLeft = span.size - inChunk;
        const uint64_t blockLeft = kStreamBlockSize - out->fillSize;
        // A block never crosses a chunk's end. Were blocks 1000 bytes, a chunk of 2500 would give
        // blocks of 1000, 1000 and 500, and the next chunk would start a new one.
        const uint64_t room = chunkLeft < blockLeft ? chunkLeft : blockLeft;
        const size_t piece = size < room ? size : size_t(room);
        std::memcpy(out->fill + out->fillSize, data, piece);
        out->fillSize += uint32_t(piece);
        out->received += piece;
        data += piece;
        size -= piece;
        // A block that is not yet full stays in `fill` and `fillSize` for the next call.
        if (piece == room) {
            submitBlock(&out->pool, out->fillSize);
            out->fill = nullptr;
            // fillSpan moves on when the chunk's last byte is taken; its blocks may still be
            // waiting in the pool, which is why outSpan is counted separately.
            if (piece == chunkLeft) ++out->fillSpan;
        }
    }
    return kCompressOk;
}

CompressStatus finishCompressedOutput(CompressedOutput* out, uint64_t* compressedSize) {
    *compressedSize = 0;
    if (out->status != kCompressOk) return out->status;
    if (out->received != out->total) return fail(out, kCompressWrongLength);
    while (pendingBlocks(&out->pool) > 0)
        if (writeOldest(out) != kCompressOk) return out->status;
    // Chunks that reach past `total` leave their last block unsubmitted, and the count of finished
    // spans then falls short.
    if (out->outSpan != out->spanCount) return fail(out, kCompressWrongLength);
    const uint64_t end = out->outPosition;
    if (out->table) {
        // A reader copies the package's bytes behind the chunk table up to dependsOffset to
        // the expansion's summary end before the chunks go over them: what it copies must
        // take in every byte kept in the clear and must not reach past the uncompressed
        // package's end.
        const uint64_t tableEnd = uint64_t(out->summaryEnd) + uint64_t(out->spanCount) * 16;
        // A reader cannot copy more than the file holds, so the compressed end caps dependsOffset.
        const uint64_t copiedTo = out->dependsOffset < end ? out->dependsOffset : end;
        const uint64_t clear = out->chunksStart - out->summaryEnd;
        // With summaryEnd 100, 3 chunks, 50 clear bytes and a total of 10000, tableEnd is 148:
        // copiedTo must be at least 198 and at most 10048, since 100 + (10048 - 148) is 10000.
        if ((clear != 0 && copiedTo < tableEnd + clear) ||
            (copiedTo > tableEnd && out->summaryEnd + (copiedTo - tableEnd) > out->total))
            return fail(out, kCompressExpandsLonger);
        const size_t bytes = size_t(out->spanCount) * sizeof(ChunkEntry);
        if (!holdScratch(out, bytes)) return fail(out, kCompressNoMemory);
        for (uint32_t i = 0; i < out->spanCount; ++i) {
            uint8_t* p = out->scratch + size_t(i) * sizeof(ChunkEntry);
            storeU32(p, out->table[i].uncompressedOffset);
            storeU32(p + 4, out->table[i].uncompressedSize);
            storeU32(p + 8, out->table[i].compressedOffset);
            storeU32(p + 12, out->table[i].compressedSize);
        }
        // The file is left positioned at its end, not behind the table.
        if (!writeAt(out, out->summaryEnd, out->scratch, bytes) || seekFile(out->file, end) != 0)
            return fail(out, kCompressWriteFailed);
    }
    *compressedSize = end;
    return kCompressOk;
}

void releaseCompressedOutput(CompressedOutput* out) {
    // `fill` points into a slot of the pool, so it must not be used after this.
    closeCompressPool(&out->pool);
    releaseBlockEncoder(&out->fixEncoder);
    std::free(out->fixBuffer);
    out->fixBuffer = nullptr;
    std::free(out->blockSizes);
    out->blockSizes = nullptr;
    out->blockRoom = 0;
    std::free(out->scratch);
    out->scratch = nullptr;
    out->scratchRoom = 0;
    std::free(out->table);
    out->table = nullptr;
    // The spans belong to the plan or are wholeSpan, so the pointer is dropped without freeing.
    out->spans = nullptr;
    out->spanCount = 0;
}
