// Gathering sequential output: see block_writer.h.
#include "repack/block_writer.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Appends copy into one heap buffer at `used`, and the output callback is reached only when more
// bytes meet a full buffer or on an explicit flush. Input that exactly fills the buffer therefore
// stays gathered. A caller ends with flushBlockWriter, since releasing or reopening the writer
// drops whatever is still gathered.
int writeToFile(void* context, const uint8_t* data, size_t size) {
    return writeFile(data, size, static_cast<FILE*>(context)) == size ? 0 : -1;
}

}  // namespace

PackageOutput fileOutput(FILE* file) { return PackageOutput{writeToFile, file}; }

BlockWriter::~BlockWriter() { releaseBlockWriter(this); }

int openBlockWriter(BlockWriter* writer, PackageOutput output, size_t room) {
    releaseBlockWriter(writer);
    // A room of 0 becomes 1: with no room the append loops would flush nothing, copy nothing and
    // never end.
    writer->data = static_cast<uint8_t*>(std::malloc(room ? room : 1));
    if (!writer->data) return -1;
    writer->output = output;
    writer->room = room ? room : 1;
    writer->used = 0;
    return 0;
}

int openBlockWriter(BlockWriter* writer, FILE* file, size_t room) {
    return openBlockWriter(writer, fileOutput(file), room);
}

int growBlockWriter(BlockWriter* writer, size_t room) {
    if (room <= writer->room) return 0;
    // The result goes to its own pointer because a failed realloc leaves the old block allocated,
    // and the writer still needs it.
    void* grown = std::realloc(writer->data, room);
    if (!grown) return -1;
    writer->data = static_cast<uint8_t*>(grown);
    writer->room = room;
    return 0;
}

// Clearing the pointer and counts lets the destructor run after an explicit release, as freeing
// null does nothing.
void releaseBlockWriter(BlockWriter* writer) {
    std::free(writer->data);
    writer->data = nullptr;
    writer->room = 0;
    writer->used = 0;
}

int flushBlockWriter(BlockWriter* writer) {
    if (writer->used == 0) return kBlockDone;
    const size_t bytes = writer->used;
    // Emptied before the write, so a block whose write failed is not sent again by a later flush.
    writer->used = 0;
    return writer->output.write(writer->output.context, writer->data, bytes) == 0
               ? kBlockDone
               : kBlockWriteFailed;
}

int appendBytes(BlockWriter* writer, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        if (writer->used == writer->room && flushBlockWriter(writer) != kBlockDone) {
            return kBlockWriteFailed;
        }
        const size_t free = writer->room - writer->used;
        const size_t piece = bytes < free ? bytes : free;
        std::memcpy(writer->data + writer->used, data, piece);
        writer->used += piece;
        data += piece;
        bytes -= piece;
    }
    return kBlockDone;
}

int appendZeros(BlockWriter* writer, uint64_t bytes) {
    // With room 10 and 8 used, 15 zeros go in as 2, 10 and 3, with a flush before the second and
    // third pieces.
    while (bytes > 0) {
        if (writer->used == writer->room && flushBlockWriter(writer) != kBlockDone) {
            return kBlockWriteFailed;
        }
        const size_t free = writer->room - writer->used;
        const size_t piece = bytes < free ? size_t(bytes) : free;
        std::memset(writer->data + writer->used, 0, piece);
        writer->used += piece;
        bytes -= piece;
    }
    return kBlockDone;
}

int appendFromFile(BlockWriter* writer, FILE* in, uint64_t bytes) {
    while (bytes > 0) {
        if (writer->used == writer->room && flushBlockWriter(writer) != kBlockDone) {
            return kBlockWriteFailed;
        }
        const size_t free = writer->room - writer->used;
        const size_t piece = bytes < free ? size_t(bytes) : free;
        const size_t got = readFile(writer->data + writer->used, piece, in);
        // Counted before the check, so the bytes of a short read remain part of the gathered
        // output.
        writer->used += got;
        if (got != piece) return kBlockShortRead;
        bytes -= piece;
    }
    return kBlockDone;
}
