// The uncompressed copy of a chunk-compressed package: the summary with its compression
// fields cleared (no chunk table behind it), the header bytes from behind the chunk table up
// to dependsOffset, then every chunk in table order. A stored chunk is copied from where the
// package stands to where the copy stands; a compressed chunk is read from its
// compressedOffset (the library: its entry's compressedSize bytes; the tool: as many as its
// stream header gives) and decoded at its uncompressedOffset (beyond the copy's end the gap
// reads as zeros), to exactly its entry's uncompressedSize. Chunks are decoded from memory; only
// bytes the package holds are copied. In a package as the engine writes it the chunks cover
// everything from the end of the summary on, so they overwrite whatever the header copy
// took from the compressed bytes: the copy is the uncompressed package byte for byte.
#include "decompress/package_decompress.h"

#include <cstdlib>

#include "codec/stream_decode.h"
#include "decompress/chunk_extract.h"
#include "decompress/chunk_table.h"
#include "package/summary.h"

namespace {

// Header bytes and stored chunks pass through in pieces of this size; the copy's stream
// buffers as much.
constexpr size_t kCopyPiece = size_t(1) << 20;

// Buffers of one call, taken once and reused from chunk to chunk.
struct DecompressWork {
    ChunkDecodeWork chunk;        // chunk.input: a chunk's bytes, or one piece of a copy
    DecodedBytes output;
    uint32_t method = 0;
    // The tool's reading: a compressed chunk is sized from its own stream header, not from
    // its entry's compressedSize (see readChunkStream). The library's branch reads exactly
    // the entry's bytes, as it always has.
    bool sizeFromStream = false;
    ExpandError* error = nullptr;

    ~DecompressWork() {
        releaseChunkDecodeWork(&chunk);
        releaseDecodedBytes(&output);
    }
};

bool failWith(DecompressWork* work, ExpandFailure failure, int64_t chunk) {
    work->error->failure = failure;
    work->error->chunk = chunk;
    return false;
}

// Copies `count` bytes from the package's position to the copy's position; every one of
// them must be read.
bool copyBytes(FILE* package, FILE* copy, uint64_t count, DecompressWork* work, int64_t chunk) {
    if (count == 0) return true;
    ChunkBuffer* piece = &work->chunk.input;
    const size_t pieceSize = count < kCopyPiece ? size_t(count) : kCopyPiece;
    if (!reserveChunkBuffer(piece, pieceSize)) return failWith(work, kExpandNoMemory, chunk);
    while (count > 0) {
        const size_t n = count < pieceSize ? size_t(count) : pieceSize;
        if (readFile(piece->data, n, package) != n) return failWith(work, kExpandRead, chunk);
        if (writeFile(piece->data, n, copy) != n) return failWith(work, kExpandWrite, chunk);
        count -= n;
    }
    return true;
}

// A copy that would reach 2 GiB (kLargestCopy) cannot be unpacked, so a chunk placed there
// fails the copy before it fills the temporary directory.
bool copyWithinRange(FILE* copy, DecompressWork* work, int64_t chunk) {
    const int64_t end = tellFile(copy);
    if (end < 0) return failWith(work, kExpandWrite, chunk);
    return uint64_t(end) <= kLargestCopy || failWith(work, kExpandTooLarge, chunk);
}

}  // namespace

// The chunk's `size` bytes held in work->input decoded into `out`: its place checked first,
// then its data, then its size against its entry.
int decodeHeldChunk(const ChunkEntry* entry, int64_t index, uint64_t size, uint32_t method,
                    ChunkDecodeWork* work, DecodedBytes* out, ExpandError* error) {
    error->chunk = index;
    if (uint64_t(entry->uncompressedOffset) + entry->uncompressedSize > kLargestCopy) {
        error->failure = kExpandTooLarge;
        return -1;
    }
    error->method = method;
    if (decodeStream(&work->decoder, method, work->input.data, size_t(size), chunkStreamLimits(),
                     out, &error->stream) != 0) {
        error->failure = error->stream.fault == kStreamNoMemory ? kExpandNoMemory : kExpandDamaged;
        return -1;
    }
    if (out->size != entry->uncompressedSize) {
        error->expected = entry->uncompressedSize;
        error->found = out->size;
        error->failure = kExpandBadChunk;
        return -1;
    }
    return 0;
}

int decodeChunkFromStream(const ChunkEntry* entry, int64_t index, FILE* package,
                          uint64_t packageSize, uint32_t method, ChunkDecodeWork* work,
                          DecodedBytes* out, uint64_t* streamSize, ExpandError* error) {
    error->method = method;
    const int rc = readChunkStream(entry, package, packageSize, &work->input, streamSize);
    if (rc != 0) {
        error->chunk = index;
        error->expected = error->found = 0;
        error->failure = rc == kChunkStreamBeyondEnd ? kExpandBadChunk : kExpandRead;
        return -1;
    }
    return decodeHeldChunk(entry, index, *streamSize, method, work, out, error);
}

void releaseChunkDecodeWork(ChunkDecodeWork* work) {
    releaseChunkBuffer(&work->input);
    releaseBlockDecoder(&work->decoder);
}

namespace {

// Writes the decoded chunk in work->output at its place.
bool writeDecodedChunk(const ChunkEntry* entry, FILE* copy, DecompressWork* work, int64_t chunk) {
    if (seekFile(copy, entry->uncompressedOffset) != 0 ||
        (work->output.size != 0 &&
         writeFile(work->output.data, work->output.size, copy) != work->output.size))
        return failWith(work, kExpandWrite, chunk);
    return copyWithinRange(copy, work, chunk);
}

// Decodes the chunk's `size` bytes held in work->input and writes them at its place.
bool decodeChunkInto(const ChunkEntry* entry, uint64_t size, FILE* copy, DecompressWork* work,
                     int64_t chunk) {
    return decodeHeldChunk(entry, chunk, size, work->method, &work->chunk, &work->output,
                           work->error) == 0 &&
           writeDecodedChunk(entry, copy, work, chunk);
}

bool writeChunks(UpkInfo* info, FILE* package, uint64_t packageSize, uint64_t position,
                 FILE* copy, DecompressWork* work) {
    for (uint32_t i = 0; i < info->chunkTableCount; ++i) {
        const ChunkEntry* entry = chunkEntryAt(info, int32_t(i));
        if (!entry) return failWith(work, kExpandRead, i);
        if (entry->compressedSize == entry->uncompressedSize) {
            if (entry->compressedSize > packageSize - position) {
                work->error->expected = work->error->found = 0;
                return failWith(work, kExpandBadChunk, i);
            }
            if (!copyBytes(package, copy, entry->compressedSize, work, i)) return false;
            position += entry->compressedSize;
            if (!copyWithinRange(copy, work, i)) return false;
        } else if (work->sizeFromStream) {
            uint64_t size = 0;
            if (decodeChunkFromStream(entry, i, package, packageSize, work->method, &work->chunk,
                                      &work->output, &size, work->error) != 0)
                return false;
            position = uint64_t(entry->compressedOffset) + size;
            if (!writeDecodedChunk(entry, copy, work, i)) return false;
        } else {
            if (uint64_t(entry->compressedOffset) + entry->compressedSize > packageSize) {
                work->error->expected = work->error->found = 0;
                return failWith(work, kExpandBadChunk, i);
            }
            if (readChunkBytes(entry, package, packageSize, &work->chunk.input) != 0)
                return failWith(work, kExpandRead, i);
            position = uint64_t(entry->compressedOffset) + entry->compressedSize;
            if (!decodeChunkInto(entry, entry->compressedSize, copy, work, i)) return false;
        }
    }
    return true;
}

bool writeCopy(UpkInfo* info, FILE* package, FILE* copy, DecompressWork* work) {
    const int64_t packageSize = sizeOfFile(package);
    const int64_t tableEnd = tellFile(package);
    if (packageSize < 0 || tableEnd < 0 || tableEnd > packageSize)
        return failWith(work, kExpandRead, -1);

    // The copy describes an uncompressed package; of the flags only the stored-compressed
    // bit goes.
    info->packageFlags &= ~kStoredCompressedFlag;
    info->compressionFlags = 0;
    info->chunkCount = 0;
    if (writeSummary(info, copy) != 0) return failWith(work, kExpandWrite, -1);

    // The rest of the header runs up to dependsOffset, which counts in the uncompressed
    // layout and may lie beyond the package's end: the copy takes what the package holds.
    uint64_t position = uint64_t(tableEnd);
    if (info->dependsOffset > position) {
        uint64_t count = info->dependsOffset - position;
        if (count > uint64_t(packageSize) - position) count = uint64_t(packageSize) - position;
        if (!copyBytes(package, copy, count, work, -1)) return false;
        position += count;
    }
    return writeChunks(info, package, uint64_t(packageSize), position, copy, work);
}

int expandLoadedChunks(UpkInfo* info, FILE* package, FILE* copy, uint32_t method,
                       bool sizeFromStream, ExpandError* error) {
    DecompressWork work;
    work.method = method;
    work.sizeFromStream = sizeFromStream;
    work.error = error;
    return writeCopy(info, package, copy, &work) ? 0 : -1;
}

}  // namespace

int expandChunkedPackage(UpkInfo* info, FILE* package, FILE* copy, uint32_t method,
                         ExpandError* error) {
    *error = ExpandError();
    error->method = method;
    if (info->chunkCount == 0) {
        error->failure = kExpandRead;
        return -1;
    }
    const int64_t packageSize = sizeOfFile(package);
    const int64_t tableStart = tellFile(package);
    if (packageSize < 0 || tableStart < 0 || tableStart > packageSize ||
        readChunkTable(info, package, uint64_t(packageSize - tableStart)) != 0) {
        error->failure = kExpandBadChunk;   // chunk -1: the table itself
        return -1;
    }
    return expandLoadedChunks(info, package, copy, method, true, error);
}

int decompressPackage(UpkInfo* info, const kchar* copyName, FILE* package,
                      const kchar* /*workDirectory*/) {
    if (info->chunkCount == 0) return 0;
    const int64_t packageSize = sizeOfFile(package);
    const int64_t tableStart = tellFile(package);
    if (packageSize < 0 || tableStart < 0 || tableStart > packageSize) return 0;
    if (readChunkTable(info, package, uint64_t(packageSize - tableStart)) != 0) return 0;

    FILE* copy = openFile(copyName, "wb");
    if (!copy) return 0;
    uint8_t* streamBuffer = static_cast<uint8_t*>(std::malloc(kCopyPiece));
    if (streamBuffer)
        std::setvbuf(copy, reinterpret_cast<char*>(streamBuffer), _IOFBF, kCopyPiece);

    ExpandError error;
    const bool complete = expandLoadedChunks(info, package, copy, kCodecLzo, false, &error) == 0;
    // Closing writes what the stream still buffers; a copy that cannot be finished fails.
    const bool closed = closeFile(copy) == 0;
    std::free(streamBuffer);
    return complete && closed ? 1 : 0;
}
