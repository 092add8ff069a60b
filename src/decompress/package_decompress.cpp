// The uncompressed copy of a chunk-compressed package: the summary with its compression
// fields cleared (no chunk table behind it), the header bytes from behind the chunk table up
// to dependsOffset, then every chunk in table order. A stored chunk is copied from where the
// package stands to where the copy stands; a compressed chunk is read from its
// compressedOffset and decoded at its uncompressedOffset (beyond the copy's end the gap reads
// as zeros). Chunks are decoded from memory; only bytes the package holds are copied.
#include "decompress/package_decompress.h"

#include <cstdlib>

#include "decompress/chunk_decoder.h"
#include "decompress/chunk_extract.h"
#include "decompress/chunk_table.h"
#include "package/summary.h"

namespace {

// Header bytes and stored chunks pass through in pieces of this size; the copy's stream
// buffers as much.
constexpr size_t kCopyPiece = size_t(1) << 20;

// Buffers of one call, taken once and reused from chunk to chunk.
struct DecompressWork {
    ChunkBuffer input;            // a chunk's bytes, or one piece of a copy
    ChunkDecodeBuffers decoder;
    uint8_t* streamBuffer = nullptr;

    ~DecompressWork() {
        releaseChunkBuffer(&input);
        releaseChunkDecodeBuffers(&decoder);
        std::free(streamBuffer);
    }
};

// Copies `count` bytes from the package's position to the copy's position; every one of
// them must be read.
bool copyBytes(FILE* package, FILE* copy, uint64_t count, ChunkBuffer* piece) {
    if (count == 0) return true;
    const size_t pieceSize = count < kCopyPiece ? size_t(count) : kCopyPiece;
    if (!reserveChunkBuffer(piece, pieceSize)) return false;
    while (count > 0) {
        const size_t n = count < pieceSize ? size_t(count) : pieceSize;
        if (readFile(piece->data, n, package) != n || writeFile(piece->data, n, copy) != n)
            return false;
        count -= n;
    }
    return true;
}

// Positions in a package are 32-bit signed: a copy that would reach 2 GiB cannot be
// unpacked, so a chunk placed there fails the copy before it fills the temporary directory.
constexpr uint64_t kLargestCopy = 0x7FFFFFFF;

bool copyWithinRange(FILE* copy) {
    const int64_t end = tellFile(copy);
    return end >= 0 && uint64_t(end) <= kLargestCopy;
}

bool writeChunks(UpkInfo* info, FILE* package, uint64_t packageSize, uint64_t position,
                 FILE* copy, DecompressWork* work) {
    for (uint32_t i = 0; i < info->chunkTableCount; ++i) {
        const ChunkEntry* entry = chunkEntryAt(info, int32_t(i));
        if (!entry) return false;
        if (entry->compressedSize == entry->uncompressedSize) {
            if (entry->compressedSize > packageSize - position ||
                !copyBytes(package, copy, entry->compressedSize, &work->input))
                return false;
            position += entry->compressedSize;
            if (!copyWithinRange(copy)) return false;
        } else {
            if (readChunkBytes(entry, package, packageSize, &work->input) != 0) return false;
            position = uint64_t(entry->compressedOffset) + entry->compressedSize;
            if (entry->uncompressedOffset > kLargestCopy ||
                seekFile(copy, entry->uncompressedOffset) != 0 ||
                decodeChunkWith(&work->decoder, work->input.data, entry->compressedSize, copy) !=
                    0 ||
                !copyWithinRange(copy))
                return false;
        }
    }
    return true;
}

bool writeCopy(UpkInfo* info, FILE* package, FILE* copy, DecompressWork* work) {
    const int64_t packageSize = sizeOfFile(package);
    const int64_t tableEnd = tellFile(package);
    if (packageSize < 0 || tableEnd < 0 || tableEnd > packageSize) return false;

    // The copy describes an uncompressed package; of the flags only the stored-compressed
    // bit goes.
    info->packageFlags &= ~kStoredCompressedFlag;
    info->compressionFlags = 0;
    info->chunkCount = 0;
    if (writeSummary(info, copy) != 0) return false;

    // The rest of the header runs up to dependsOffset, which counts in the uncompressed
    // layout and may lie beyond the package's end: the copy takes what the package holds.
    uint64_t position = uint64_t(tableEnd);
    if (info->dependsOffset > position) {
        uint64_t count = info->dependsOffset - position;
        if (count > uint64_t(packageSize) - position) count = uint64_t(packageSize) - position;
        if (!copyBytes(package, copy, count, &work->input)) return false;
        position += count;
    }
    return writeChunks(info, package, uint64_t(packageSize), position, copy, work);
}

}  // namespace

int decompressPackage(UpkInfo* info, const kchar* copyName, FILE* package,
                      const kchar* /*workDirectory*/) {
    if (info->chunkCount == 0) return 0;
    const int64_t packageSize = sizeOfFile(package);
    const int64_t tableStart = tellFile(package);
    if (packageSize < 0 || tableStart < 0 || tableStart > packageSize) return 0;
    if (readChunkTable(info, package, uint64_t(packageSize - tableStart)) != 0) return 0;

    DecompressWork work;
    FILE* copy = openFile(copyName, "wb");
    if (!copy) return 0;
    work.streamBuffer = static_cast<uint8_t*>(std::malloc(kCopyPiece));
    if (work.streamBuffer)
        std::setvbuf(copy, reinterpret_cast<char*>(work.streamBuffer), _IOFBF, kCopyPiece);

    const bool complete = writeCopy(info, package, copy, &work);
    // Closing writes what the stream still buffers; a copy that cannot be finished fails.
    const bool closed = closeFile(copy) == 0;
    return complete && closed ? 1 : 0;
}
