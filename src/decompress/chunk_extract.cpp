// One chunk's bytes, read exactly as the chunk table places them: a chunk that would end
// beyond the package is refused, so no byte of it is ever made up.
#include "decompress/chunk_extract.h"

#include <cstdlib>

#include "decompress/package_decompress.h"
#include "text/text_format.h"

// Moves a chunk's bytes from the package into memory, and from there into a file if wanted.
// extractChunk looks up the entry, readChunkBytes checks its range, makes room here and reads, and
// the result is written out. The buffer owns one block that is replaced only by a larger one and
// must be released by its user.
bool reserveChunkBuffer(ChunkBuffer* buffer, size_t bytes) {
    if (buffer->capacity >= bytes && buffer->data) return true;
    // The old bytes are dropped, not carried over, so the two blocks never exist together.
    std::free(buffer->data);
    buffer->data = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    buffer->capacity = buffer->data ? bytes : 0;
    return buffer->data != nullptr;
}

void releaseChunkBuffer(ChunkBuffer* buffer) {
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
}

int readChunkBytes(const ChunkEntry* entry, FILE* package, uint64_t packageSize,
                   ChunkBuffer* buffer) {
    // Widened before adding: offset 0xFFFFFFF0 with size 0x20 ends at 0x100000010, while a 32-bit
    // sum would wrap to 0x10 and pass the check.
    const uint64_t end = uint64_t(entry->compressedOffset) + entry->compressedSize;
    if (end > packageSize) return -1;
    if (!reserveChunkBuffer(buffer, entry->compressedSize)) return -1;
    if (seekFile(package, entry->compressedOffset) != 0) return -1;
    return readFile(buffer->data, entry->compressedSize, package) == entry->compressedSize ? 0 : -1;
}

namespace {

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first look at a chunk takes the header and 64 table entries (8 MiB of 128 KiB blocks);
// a longer table is read on to the largest there can be.
constexpr size_t kFirstLook = kStreamHeaderSize + 64 * kStreamBlockEntrySize;
constexpr size_t kLargestTable =
    kStreamHeaderSize + size_t(kChunkStreamMaxBlocks) * kStreamBlockEntrySize;

// Room for `bytes`, the first `keep` bytes held kept.
bool growChunkBuffer(ChunkBuffer* buffer, size_t bytes, size_t keep) {
    if (buffer->capacity >= bytes && buffer->data) return true;
    if (keep == 0) return reserveChunkBuffer(buffer, bytes);
    uint8_t* bigger = static_cast<uint8_t*>(std::realloc(buffer->data, bytes));
    if (!bigger) return false;
    buffer->data = bigger;
    buffer->capacity = bytes;
    return true;
}

// Reads on until the buffer holds `want` bytes of the chunk (the package standing behind
// the `*got` held). False when a read fails or memory cannot be had.
bool readOn(FILE* package, ChunkBuffer* buffer, size_t want, size_t* got) {
    if (want <= *got) return true;
    if (!growChunkBuffer(buffer, want, *got)) return false;
    const size_t more = want - *got;
    if (readFile(buffer->data + *got, more, package) != more) return false;
    *got = want;
    return true;
}

}  // namespace

int measureChunkStream(const uint8_t* data, size_t have, uint64_t* size) {
    *size = 0;
    if (have < kStreamHeaderSize) return -1;
    const uint32_t total = loadU32(data + 8);
    uint64_t sum = 0;
    size_t pos = kStreamHeaderSize;
    uint32_t blocks = 0;
    // As the decoder reads it: at least one entry, then on until the sum reaches the total.
    do {
        if (blocks == kChunkStreamMaxBlocks || have - pos < kStreamBlockEntrySize) return -1;
        sum += loadU32(data + pos);
        pos += kStreamBlockEntrySize;
        ++blocks;
    } while (sum < total);
    *size = uint64_t(pos) + total;
    return 0;
}

int sizeChunkStream(const ChunkEntry* entry, FILE* package, uint64_t packageSize,
                    ChunkBuffer* buffer, uint64_t* size, size_t* got) {
    *size = 0;
    *got = 0;
    const uint64_t offset = entry->compressedOffset;
    if (offset > packageSize || packageSize - offset < kStreamHeaderSize)
        return kChunkStreamBeyondEnd;
    const uint64_t rest = packageSize - offset;
    if (seekFile(package, offset) != 0) return kChunkStreamUnreadable;
    for (const size_t look : {kFirstLook, kLargestTable}) {
        const size_t want = rest < look ? size_t(rest) : look;
        if (!readOn(package, buffer, want, got)) return kChunkStreamUnreadable;
        if (measureChunkStream(buffer->data, *got, size) == 0)
            return *size > rest ? kChunkStreamBeyondEnd : 0;
        if (want == rest) break;
    }
    return 0;
}

int readChunkStream(const ChunkEntry* entry, FILE* package, uint64_t packageSize,
                    ChunkBuffer* buffer, uint64_t* size) {
    size_t got = 0;
    const int rc = sizeChunkStream(entry, package, packageSize, buffer, size, &got);
    if (rc != 0) return rc;
    if (*size == 0) {
        *size = got;
        return 0;
    }
    if (*size <= got) {
        // The look took bytes beyond the stream: stand behind the stream itself.
        return seekFile(package, uint64_t(entry->compressedOffset) + *size) == 0
                   ? 0
                   : kChunkStreamUnreadable;
    }
    if (*size > SIZE_MAX) return kChunkStreamUnreadable;
    return readOn(package, buffer, size_t(*size), &got) ? 0 : kChunkStreamUnreadable;
}

int formCompblockName(const kchar* workDirectory, kchar* out) {
    return formatText(out, kTemporaryNameChars, KT("%scompblock"), workDirectory) <
                   kTemporaryNameChars
               ? 0
               : -1;
}

int extractChunk(int32_t index, FILE* package, const UpkInfo* info, const kchar* compblockPath) {
    const ChunkEntry* entry = chunkEntryAt(info, index);
    if (!entry) return -1;
    const int64_t packageSize = sizeOfFile(package);
    if (packageSize < 0) return -1;

    ChunkBuffer buffer;
    int rc = -1;
    if (readChunkBytes(entry, package, uint64_t(packageSize), &buffer) == 0) {
        FILE* out = openFile(compblockPath, "wb");
        if (out) {
            const bool written = entry->compressedSize == 0 ||
                                 writeFile(buffer.data, entry->compressedSize, out) ==
                                     entry->compressedSize;
            // The close comes first so that it also happens after a failed write.
            rc = (closeFile(out) == 0 && written) ? 0 : -1;
        }
    }
    releaseChunkBuffer(&buffer);
    return rc;
}
