// Bounded readers for package data. ByteReader walks bytes in memory; StreamReader walks a
// stream through a heap buffer, so a table of many small records costs a few large reads.
// Both compare every request with what is left (no sum can wrap) and fail stickily: a caller
// checks `failed` once at the end of a record.
#ifndef KESTRUNE_BYTE_READER_H
#define KESTRUNE_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

inline uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool failed;
};

inline bool take(ByteReader& r, size_t n) {
    if (r.failed || n > r.size - r.pos) {
        r.failed = true;
        return false;
    }
    r.pos += n;
    return true;
}

inline uint32_t readU32(ByteReader& r) {
    if (!take(r, 4)) return 0;
    return loadU32(r.data + r.pos - 4);
}

// Bytes left in the file behind `offset` (0 when the offset lies at or past the end, or the
// size cannot be had).
inline uint64_t bytesAfter(FILE* f, uint64_t offset) {
    const int64_t size = sizeOfFile(f);
    if (size < 0 || offset >= uint64_t(size)) return 0;
    return uint64_t(size) - offset;
}

constexpr size_t kStreamBufferSize = 64 * 1024;

// Reads at most `limit` bytes from the stream's position on. Open with openStreamReader,
// close with closeStreamReader (frees the buffer).
struct StreamReader {
    FILE* file;
    uint8_t* buffer;
    size_t filled;    // bytes in the buffer
    size_t pos;       // next byte in the buffer
    uint64_t left;    // bytes not yet read from the stream, within the limit
    bool failed;
};

inline bool openStreamReader(StreamReader& r, FILE* f, uint64_t limit) {
    r.file = f;
    r.filled = 0;
    r.pos = 0;
    r.left = limit;
    r.failed = false;
    const size_t room = limit < kStreamBufferSize ? size_t(limit) : kStreamBufferSize;
    r.buffer = static_cast<uint8_t*>(std::malloc(room ? room : 1));
    if (!r.buffer) r.failed = true;
    return r.buffer != nullptr;
}

inline void closeStreamReader(StreamReader& r) {
    std::free(r.buffer);
    r.buffer = nullptr;
}

// Copies n bytes to out (out may be null to skip them). False, sticky, when the stream or
// the limit ends first.
inline bool streamRead(StreamReader& r, void* out, size_t n) {
    uint8_t* dest = static_cast<uint8_t*>(out);
    while (n > 0 && !r.failed) {
        if (r.pos == r.filled) {
            if (r.left == 0) break;
            const size_t want = r.left < kStreamBufferSize ? size_t(r.left) : kStreamBufferSize;
            r.filled = readFile(r.buffer, want, r.file);
            r.pos = 0;
            r.left -= r.filled;
            if (r.filled == 0) break;
            if (r.filled < want) r.left = 0;   // the stream ended early
        }
        const size_t have = r.filled - r.pos;
        const size_t step = n < have ? n : have;
        if (dest) {
            std::memcpy(dest, r.buffer + r.pos, step);
            dest += step;
        }
        r.pos += step;
        n -= step;
    }
    if (n > 0) r.failed = true;
    return !r.failed;
}

inline uint32_t streamU32(StreamReader& r) {
    uint8_t b[4];
    if (!streamRead(r, b, 4)) return 0;
    return loadU32(b);
}

#endif
