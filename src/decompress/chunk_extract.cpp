// One chunk's bytes, read exactly as the chunk table places them: a chunk that would end
// beyond the package is refused, so no byte of it is ever made up.
#include "decompress/chunk_extract.h"

#include <cstdlib>

#include "decompress/package_decompress.h"
#include "interface/text_format.h"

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
