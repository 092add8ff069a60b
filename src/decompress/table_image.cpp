// The uncompressed form of a compressed package assembled on demand, see table_image.h.
#include "decompress/table_image.h"

#include <cstring>
#include <cstdlib>
#include <new>

#include "decompress/chunk_extract.h"
#include "decompress/chunk_table.h"
#include "package/summary.h"
#include "platform/platform.h"

namespace {

bool fail(TableImage* image, ExpandFailure failure, int64_t chunk) {
    image->error.failure = failure;
    image->error.chunk = chunk;
    return false;
}

int failOpen(TableImage* image, ExpandFailure failure, int64_t chunk) {
    fail(image, failure, chunk);
    return -1;
}

bool failed(const TableImage* image) { return image->error.failure != kExpandOk; }

// `count` bytes of the package at `offset` into `out`.
bool readPackageBytes(TableImage* image, uint64_t offset, uint64_t count, DecodedBytes* out,
                      int64_t chunk) {
    if (count > SIZE_MAX) return fail(image, kExpandNoMemory, chunk);
    out->data = static_cast<uint8_t*>(std::malloc(count ? size_t(count) : 1));
    if (!out->data) return fail(image, kExpandNoMemory, chunk);
    out->size = out->capacity = size_t(count);
    if (count != 0 && readFileAt(image->package, out->data, size_t(count), offset) != count)
        return fail(image, kExpandRead, chunk);
    return true;
}

// The size of compressed chunk `index`'s stream, as the expansion takes it after reading it.
bool measureChunk(TableImage* image, uint32_t index, uint64_t* size) {
    if (image->streamSizes[index] != 0) {
        *size = image->streamSizes[index];
        return true;
    }
    ChunkBuffer look;
    size_t got = 0;
    const int rc = sizeChunkStream(&image->own.chunkTable[index], image->package,
                                   image->packageSize, &look, size, &got);
    releaseChunkBuffer(&look);
    if (rc == kChunkStreamBeyondEnd) {
        image->error.expected = image->error.found = 0;
        return fail(image, kExpandBadChunk, index);
    }
    if (rc != 0) return fail(image, kExpandRead, index);
    if (*size == 0) *size = got;   // a table that does not end: the bytes looked at
    image->streamSizes[index] = *size;
    return true;
}

bool isStored(const ChunkEntry& e) { return e.compressedSize == e.uncompressedSize; }

// Where the package stands when the expansion comes to stored chunk `index`: behind the
// nearest compressed chunk before it (or the header bytes), then the stored chunks between,
// each checked as the expansion checks it.
bool storedChunkAt(TableImage* image, uint32_t index, uint64_t* position) {
    const ChunkEntry* table = image->own.chunkTable;
    uint32_t from = index;
    while (from > 0 && isStored(table[from - 1])) --from;
    uint64_t at = image->tableEnd + image->headerCount;
    if (from > 0) {
        uint64_t size = 0;
        if (!measureChunk(image, from - 1, &size)) return false;
        at = uint64_t(table[from - 1].compressedOffset) + size;
    }
    for (uint32_t i = from; i <= index; ++i) {
        const size_t first = image->pieces.size() - image->own.chunkTableCount;
        const ImagePiece& piece = image->pieces[first + i];
        if (table[i].compressedSize > image->packageSize - at) {
            image->error.expected = image->error.found = 0;
            return fail(image, kExpandBadChunk, i);
        }
        if (piece.start + piece.size > kLargestCopy) return fail(image, kExpandTooLarge, i);
        if (i == index) break;
        at += table[i].compressedSize;
    }
    *position = at;
    return true;
}

bool failStream(TableImage* image, uint32_t chunk, const StreamError& stream) {
    image->error.stream = stream;
    image->error.method = image->method;
    return fail(image, stream.fault == kStreamNoMemory ? kExpandNoMemory : kExpandDamaged, chunk);
}

// The stream of compressed chunk `c`: its header and block table, read and checked as
// decodeStream checks them, and its decoded size against its entry's.
bool openChunkStream(TableImage* image, uint32_t c) {
    ImageChunk& chunk = image->chunkStreams[c];
    if (chunk.opened) return true;
    const ChunkEntry* entry = &image->own.chunkTable[c];
    ChunkBuffer look;
    uint64_t size = 0;
    size_t got = 0;
    const int rc = sizeChunkStream(entry, image->package, image->packageSize, &look, &size, &got);
    if (rc != 0) {
        releaseChunkBuffer(&look);
        image->error.expected = image->error.found = 0;
        return fail(image, rc == kChunkStreamBeyondEnd ? kExpandBadChunk : kExpandRead, c);
    }
    if (size == 0) size = got;   // a table that does not end: the bytes looked at
    image->streamSizes[c] = size;
    const size_t have = got < size ? got : size_t(size);
    StreamError stream;
    const int laid = readStreamLayout(look.data, have, size, chunkStreamLimits(), &chunk.layout,
                                      &stream);
    if (laid == 0) {
        try {
            chunk.table.assign(look.data, look.data + chunk.layout.dataOffset);
        } catch (const std::bad_alloc&) {
            stream.fault = kStreamNoMemory;
        }
    }
    releaseChunkBuffer(&look);
    if (laid != 0 || stream.fault != kStreamOk) return failStream(image, c, stream);
    if (image->method != kCodecLzo && image->method != kCodecZlib) {
        stream.fault = kStreamUnsupportedMethod;
        return failStream(image, c, stream);
    }
    const StreamLayout& layout = chunk.layout;
    if (layout.uncompressedTotal != entry->uncompressedSize) {
        image->error.expected = entry->uncompressedSize;
        image->error.found = layout.uncompressedTotal;
        return fail(image, kExpandBadChunk, c);
    }
    try {
        chunk.fileAt.resize(layout.blockCount);
        chunk.formAt.resize(size_t(layout.blockCount) + 1);
        chunk.blocks.resize(layout.blockCount);
    } catch (const std::bad_alloc&) {
        return fail(image, kExpandNoMemory, c);
    }
    uint64_t file = uint64_t(entry->compressedOffset) + layout.dataOffset, form = 0;
    for (uint32_t b = 0; b < layout.blockCount; ++b) {
        uint32_t compressed = 0, decoded = 0;
        streamBlockSizes(chunk.table.data(), b, &compressed, &decoded);
        chunk.fileAt[b] = file;
        chunk.formAt[b] = form;
        file += compressed;
        form += decoded;
    }
    chunk.formAt[layout.blockCount] = form;
    chunk.opened = true;
    return true;
}

// The block of compressed chunk piece `p` holding its byte `within`, decoded the first time:
// its bytes, with where it begins and ends in the piece.
const uint8_t* chunkBlockBytes(TableImage* image, size_t p, uint64_t within, uint64_t* begin,
                               uint64_t* end) {
    const ImagePiece& piece = image->pieces[p];
    if (!openChunkStream(image, piece.chunk)) return nullptr;
    ImageChunk& chunk = image->chunkStreams[piece.chunk];
    // The block whose range holds `within` (ranges in order; empty blocks hold nothing).
    uint32_t lo = 0, hi = chunk.layout.blockCount;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (chunk.formAt[mid] <= within) lo = mid;
        else hi = mid;
    }
    const uint32_t b = lo;
    *begin = chunk.formAt[b];
    *end = chunk.formAt[b + 1];
    DecodedBytes* bytes = &chunk.blocks[b];
    if (bytes->data) return bytes->data;
    uint32_t compressed = 0, decoded = 0;
    streamBlockSizes(chunk.table.data(), b, &compressed, &decoded);
    StreamError stream;
    stream.block = b;
    uint8_t* into = static_cast<uint8_t*>(std::malloc(decoded ? decoded : 1));
    if (!into || !reserveChunkBuffer(&image->work.input, compressed)) {
        std::free(into);
        stream.fault = kStreamNoMemory;
        failStream(image, piece.chunk, stream);
        return nullptr;
    }
    if (compressed != 0 && readFileAt(image->package, image->work.input.data, compressed,
                                      chunk.fileAt[b]) != compressed) {
        std::free(into);
        fail(image, kExpandRead, piece.chunk);
        return nullptr;
    }
    const int rc = decodeBlock(&image->work.decoder, image->method, image->work.input.data,
                               compressed, into, decoded);
    if (rc != 0) {
        std::free(into);
        stream.fault = rc == -1 ? kStreamDamagedBlock : kStreamNoMemory;
        failStream(image, piece.chunk, stream);
        return nullptr;
    }
    bytes->data = into;
    bytes->size = bytes->capacity = decoded;
    if (image->trace) {
        image->trace->decoded.push_back({piece.start + *begin, *end - *begin});
        image->trace->decodedIndex.push_back(piece.chunk);
        image->trace->decodedFor.push_back(image->trace->asked.back().start);
    }
    return bytes->data;
}

// The bytes of piece `p`, read the first time (not a compressed chunk's: chunkBlockBytes).
const uint8_t* pieceBytes(TableImage* image, size_t p) {
    const ImagePiece& piece = image->pieces[p];
    if (piece.source == ImagePiece::kSummary) return image->summary.data();
    DecodedBytes* bytes = &image->held[p];
    if (bytes->data) return bytes->data;
    if (piece.source == ImagePiece::kHeader) {
        if (!readPackageBytes(image, image->tableEnd, piece.size, bytes, -1)) return nullptr;
    } else if (piece.source == ImagePiece::kStored) {
        uint64_t at = 0;
        if (!storedChunkAt(image, piece.chunk, &at) ||
            !readPackageBytes(image, at, piece.size, bytes, piece.chunk))
            return nullptr;
    }
    if (image->trace) {
        image->trace->decoded.push_back({piece.start, piece.size});
        image->trace->decodedIndex.push_back(piece.chunk);
        image->trace->decodedFor.push_back(image->trace->asked.back().start);
    }
    return bytes->data;
}

size_t readChunkImage(void* context, uint64_t offset, void* out, size_t n) {
    TableImage* image = static_cast<TableImage*>(context);
    if (failed(image) || n == 0 || offset >= image->source.size) return 0;
    // The last piece written over `offset` holds it, up to its end or to where a piece
    // written after it begins.
    const std::vector<ImagePiece>& pieces = image->pieces;
    size_t winner = pieces.size();
    for (size_t p = pieces.size(); p-- > 0;) {
        const ImagePiece& piece = pieces[p];
        if (piece.size != 0 && piece.start <= offset && offset - piece.start < piece.size) {
            winner = p;
            break;
        }
    }
    uint64_t limit = winner < pieces.size() ? pieces[winner].start + pieces[winner].size
                                            : image->source.size;
    for (size_t p = winner < pieces.size() ? winner + 1 : 0; p < pieces.size(); ++p)
        if (pieces[p].size != 0 && pieces[p].start > offset && pieces[p].start < limit)
            limit = pieces[p].start;
    const size_t take = limit - offset < n ? size_t(limit - offset) : n;
    if (image->trace) {
        image->trace->asked.push_back({offset, take});
        image->trace->askedFor.push_back(n);
    }
    if (winner == pieces.size()) {
        std::memset(out, 0, take);   // no piece reaches here: the copy's gap of zeros
        return take;
    }
    const ImagePiece& piece = pieces[winner];
    if (piece.source == ImagePiece::kCompressed) {
        uint64_t begin = 0, end = 0;
        const uint8_t* bytes = chunkBlockBytes(image, winner, offset - piece.start, &begin, &end);
        if (!bytes) return 0;
        const uint64_t within = offset - piece.start - begin;
        const size_t inBlock = end - begin - within < take ? size_t(end - begin - within) : take;
        if (image->trace) image->trace->asked.back().size = inBlock;
        std::memcpy(out, bytes + within, inBlock);
        return inBlock;
    }
    const uint8_t* bytes = pieceBytes(image, winner);
    if (!bytes) return 0;
    std::memcpy(out, bytes + (offset - piece.start), take);
    return take;
}

size_t readWholeImage(void* context, uint64_t offset, void* out, size_t n) {
    TableImage* image = static_cast<TableImage*>(context);
    if (failed(image) || n == 0 || offset >= image->source.size) return 0;
    const uint32_t blockSize = image->stream.layout.blockSize;
    const uint32_t index = uint32_t(offset / blockSize);
    uint32_t compressed = 0, decodedSize = 0;
    streamBlockSizes(image->stream.table, index, &compressed, &decodedSize);
    const uint64_t within = offset - uint64_t(index) * blockSize;
    if (within >= decodedSize) return 0;
    const size_t take = decodedSize - within < n ? size_t(decodedSize - within) : n;
    if (image->trace) {
        image->trace->asked.push_back({offset, take});
        image->trace->askedFor.push_back(n);
    }
    DecodedBytes* bytes = &image->blocks[index];
    if (!bytes->data) {
        bytes->data = static_cast<uint8_t*>(std::malloc(decodedSize ? decodedSize : 1));
        if (image->input.empty()) {
            try {
                image->input.resize(size_t(image->stream.layout.largestCompressed) + 1);
            } catch (const std::bad_alloc&) {
            }
        }
        if (!bytes->data || image->input.empty()) {
            fail(image, kExpandNoMemory, -1);
            return 0;
        }
        bytes->size = bytes->capacity = decodedSize;
        if (decodeWholeFileBlock(image->package, &image->stream, index, image->blockAt[index],
                                 image->input.data(), &image->decoder, bytes->data,
                                 &image->error) != 0) {
            if (!failed(image)) fail(image, kExpandDamaged, -1);
            return 0;
        }
        if (image->trace) {
            image->trace->decoded.push_back({uint64_t(index) * blockSize, decodedSize});
            image->trace->decodedIndex.push_back(index);
            image->trace->decodedFor.push_back(offset);
        }
    }
    std::memcpy(out, bytes->data + within, take);
    return take;
}

}  // namespace

TableImage::~TableImage() {
    for (DecodedBytes& bytes : held) releaseDecodedBytes(&bytes);
    for (ImageChunk& chunk : chunkStreams)
        for (DecodedBytes& bytes : chunk.blocks) releaseDecodedBytes(&bytes);
    for (DecodedBytes& bytes : blocks) releaseDecodedBytes(&bytes);
    releaseChunkDecodeWork(&work);
    releaseWholeFileStream(&stream);
    releaseBlockDecoder(&decoder);
}

int openChunkImage(TableImage* image, FILE* package, uint32_t method) {
    image->package = package;
    image->method = method;
    image->error = ExpandError();
    image->error.method = method;
    const int64_t size = sizeOfFile(package);
    if (size < 0) return failOpen(image, kExpandRead, -1);
    image->packageSize = uint64_t(size);

    // The summary and the chunk table, read as the expansion reads them.
    UpkInfo* own = &image->own;
    FileSource file;
    uint64_t tableStart = 0;
    if (!openFileSource(&file, package, 0) || readSummaryFrom(own, &file.source, &tableStart) < 0)
        return failOpen(image, kExpandNotPackage, -1);
    if (own->chunkCount == 0) return failOpen(image, kExpandRead, -1);
    if (tableStart > image->packageSize || seekFile(package, tableStart) != 0 ||
        readChunkTable(own, package, image->packageSize - tableStart) != 0)
        return failOpen(image, kExpandBadChunk, -1);
    image->tableEnd = tableStart + uint64_t(own->chunkTableCount) * kChunkEntrySize;

    // The form's summary: of the flags only the stored-compressed bit goes.
    const uint32_t flags = own->packageFlags, compression = own->compressionFlags,
                   chunks = own->chunkCount;
    own->packageFlags &= ~kStoredCompressedFlag;
    own->compressionFlags = 0;
    own->chunkCount = 0;
    bool encoded = false;
    try {
        image->summary.resize(size_t(summarySize(own)));
        encoded = encodeSummary(own, image->summary.data(), image->summary.size()) == 0;
    } catch (const std::bad_alloc&) {
        own->packageFlags = flags;
        return failOpen(image, kExpandNoMemory, -1);
    }
    own->packageFlags = flags;
    own->compressionFlags = compression;
    own->chunkCount = chunks;
    if (!encoded) return failOpen(image, kExpandWrite, -1);

    // Every piece's place, in the order the expansion writes them.
    const uint64_t summaryBytes = image->summary.size();
    image->pieces.push_back({ImagePiece::kSummary, 0, 0, summaryBytes});
    if (own->dependsOffset > image->tableEnd) {
        image->headerCount = own->dependsOffset - image->tableEnd;
        if (image->headerCount > image->packageSize - image->tableEnd)
            image->headerCount = image->packageSize - image->tableEnd;
    }
    if (image->headerCount != 0)
        image->pieces.push_back({ImagePiece::kHeader, 0, summaryBytes, image->headerCount});
    uint64_t at = summaryBytes + image->headerCount;
    uint64_t end = at;
    for (uint32_t i = 0; i < own->chunkTableCount; ++i) {
        const ChunkEntry& e = own->chunkTable[i];
        if (isStored(e)) {
            image->pieces.push_back({ImagePiece::kStored, i, at, e.compressedSize});
            at += e.compressedSize;
        } else {
            image->pieces.push_back({ImagePiece::kCompressed, i, e.uncompressedOffset,
                                     e.uncompressedSize});
            at = uint64_t(e.uncompressedOffset) + e.uncompressedSize;
        }
        const ImagePiece& piece = image->pieces.back();
        if (piece.size != 0 && piece.start + piece.size > end) end = piece.start + piece.size;
        // The expansion stops at a chunk that would reach 2 GiB, and the form's size is
        // known only once it is placed: the reading takes that size, so it stops there too.
        if (piece.start + piece.size > kLargestCopy) return failOpen(image, kExpandTooLarge, i);
    }
    image->held.resize(image->pieces.size());
    image->streamSizes.assign(own->chunkTableCount, 0);
    image->chunkStreams.resize(own->chunkTableCount);
    image->source.read = readChunkImage;
    image->source.context = image;
    image->source.size = end;
    return 0;
}

int openWholeFileImage(TableImage* image, FILE* package) {
    image->package = package;
    image->whole = true;
    const int64_t size = sizeOfFile(package);
    if (size < 0) return failOpen(image, kExpandRead, -1);
    image->packageSize = uint64_t(size);
    if (openWholeFileStream(package, image->packageSize, &image->stream, &image->error, true) != 0)
        return -1;
    const StreamLayout& layout = image->stream.layout;
    image->blockAt.resize(layout.blockCount);
    uint64_t at = layout.dataOffset;
    for (uint32_t i = 0; i < layout.blockCount; ++i) {
        uint32_t compressed = 0, decodedSize = 0;
        streamBlockSizes(image->stream.table, i, &compressed, &decodedSize);
        image->blockAt[i] = at;
        at += compressed;
    }
    image->blocks.resize(layout.blockCount);
    image->error = ExpandError();
    image->error.method = image->stream.method;
    image->source.read = readWholeImage;
    image->source.context = image;
    image->source.size = layout.uncompressedTotal;
    return 0;
}

int classifyCutStream(FILE* package, PackageKind* kind) {
    const int64_t size = sizeOfFile(package);
    if (size < 0) return -1;
    WholeFileStream stream;
    ExpandError error;
    const int rc = openWholeFileStream(package, uint64_t(size), &stream, &error, true);
    if (rc == 0) {
        *kind = PackageKind();
        kind->kind = kPackageWholeFile;
        kind->method = stream.method;
        kind->blockSize = stream.layout.blockSize;
        kind->uncompressedSize = stream.layout.uncompressedTotal;
        kind->fileSize = uint64_t(size);
    }
    releaseWholeFileStream(&stream);
    return rc;
}
