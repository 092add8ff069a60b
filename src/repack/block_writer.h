// Sequential output in large pieces. The exports of a written package lie back to back, so
// their bytes are read straight into one large buffer and handed on whenever it is full:
// many small exports cost one write, and an export larger than the buffer streams through
// it. The bytes go to a PackageOutput strictly in order, never revisited, so the output may
// be a file or anything that takes a stream (a compressor on its way to a file).
#ifndef KESTRUNE_BLOCK_WRITER_H
#define KESTRUNE_BLOCK_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kBlockRoom = size_t(4) << 20;

// Where the bytes go: write(context, data, size) takes the next `size` bytes of the output
// and returns 0, or -1 when they cannot be taken (the output is then abandoned).
struct PackageOutput {
    int (*write)(void* context, const uint8_t* data, size_t size);
    void* context;
};

// The output that writes to a stream at its position (context: the FILE*).
PackageOutput fileOutput(FILE* file);

struct BlockWriter {
    PackageOutput output = {nullptr, nullptr};
    uint8_t* data = nullptr;
    size_t room = 0;
    size_t used = 0;

    BlockWriter() = default;
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    ~BlockWriter();
};

enum BlockResult { kBlockDone = 0, kBlockShortRead = -1, kBlockWriteFailed = -2 };

// Gathers up to `room` bytes between writes to `output`. 0, or -1 when the buffer cannot
// be had.
int openBlockWriter(BlockWriter* writer, PackageOutput output, size_t room);
// The same, writing to `file` at its position.
int openBlockWriter(BlockWriter* writer, FILE* file, size_t room);
// Makes room for at least `room` bytes between writes, keeping what is gathered. 0, or -1
// when the memory cannot be had (the writer is then unchanged).
int growBlockWriter(BlockWriter* writer, size_t room);
// Writes what is gathered. kBlockDone or kBlockWriteFailed.
int flushBlockWriter(BlockWriter* writer);
// kBlockDone or kBlockWriteFailed.
int appendZeros(BlockWriter* writer, uint64_t bytes);
// kBlockDone or kBlockWriteFailed.
int appendBytes(BlockWriter* writer, const uint8_t* data, size_t bytes);
// Copies exactly `bytes` from the position of `in`: kBlockDone, kBlockShortRead when `in`
// gives fewer (what it gave stays gathered), or kBlockWriteFailed.
int appendFromFile(BlockWriter* writer, FILE* in, uint64_t bytes);
void releaseBlockWriter(BlockWriter* writer);

#endif
