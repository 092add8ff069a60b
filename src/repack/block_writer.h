// Sequential output in large pieces. The exports of a repacked package lie back to back, so
// their bytes are read straight into one large buffer and written whenever it is full: many
// small exports cost one write, and an export larger than the buffer streams through it.
#ifndef KESTRUNE_BLOCK_WRITER_H
#define KESTRUNE_BLOCK_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kBlockRoom = size_t(4) << 20;

struct BlockWriter {
    FILE* file = nullptr;
    uint8_t* data = nullptr;
    size_t room = 0;
    size_t used = 0;

    BlockWriter() = default;
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    ~BlockWriter();
};

enum BlockResult { kBlockDone = 0, kBlockShortRead = -1, kBlockWriteFailed = -2 };

// Writes to `file` at its position. 0, or -1 when the buffer cannot be had.
int openBlockWriter(BlockWriter* writer, FILE* file, size_t room);
// Writes what is gathered. kBlockDone or kBlockWriteFailed.
int flushBlockWriter(BlockWriter* writer);
// kBlockDone or kBlockWriteFailed.
int appendZeros(BlockWriter* writer, uint64_t bytes);
// Copies exactly `bytes` from the position of `in`: kBlockDone, kBlockShortRead when `in`
// gives fewer (what it gave stays gathered), or kBlockWriteFailed.
int appendFromFile(BlockWriter* writer, FILE* in, uint64_t bytes);
void releaseBlockWriter(BlockWriter* writer);

#endif
