// Gathering sequential output: see block_writer.h.
#include "repack/block_writer.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

BlockWriter::~BlockWriter() { releaseBlockWriter(this); }

int openBlockWriter(BlockWriter* writer, FILE* file, size_t room) {
    releaseBlockWriter(writer);
    writer->data = static_cast<uint8_t*>(std::malloc(room));
    if (!writer->data) return -1;
    writer->file = file;
    writer->room = room;
    writer->used = 0;
    return 0;
}

void releaseBlockWriter(BlockWriter* writer) {
    std::free(writer->data);
    writer->data = nullptr;
    writer->room = 0;
    writer->used = 0;
}

int flushBlockWriter(BlockWriter* writer) {
    if (writer->used == 0) return kBlockDone;
    const size_t bytes = writer->used;
    writer->used = 0;
    return writeFile(writer->data, bytes, writer->file) == bytes ? kBlockDone : kBlockWriteFailed;
}

int appendZeros(BlockWriter* writer, uint64_t bytes) {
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
        writer->used += got;
        if (got != piece) return kBlockShortRead;
        bytes -= piece;
    }
    return kBlockDone;
}
