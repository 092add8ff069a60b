// Bounded readers for package data. ByteReader walks bytes in memory; StreamReader walks a
// source (package_source.h) through a heap buffer, so a table of many small records costs a
// few large reads. Both compare every request with what is left (no sum can wrap) and fail
// stickily: a caller checks `failed` once at the end of a record.
#ifndef KESTRUNE_BYTE_READER_H
#define KESTRUNE_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "package/package_source.h"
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

// Bytes left in the source behind `offset`.
inline uint64_t bytesAfter(const PackageSource* s, uint64_t offset) {
    return offset >= s->size ? 0 : s->size - offset;
}

constexpr size_t kStreamBufferSize = 64 * 1024;

// Reads at most `limit` bytes of a source from `offset` on, a buffer at a time; a buffer is
// filled with what the source gives in one read, so that a source assembled from pieces is
// asked for no piece the reading does not reach. Open with openStreamReader, close with
// closeStreamReader (frees the buffer).
struct StreamReader {
    const PackageSource* source;
    uint64_t offset;  // the source's next byte to read
    uint8_t* buffer;
    size_t filled;    // bytes in the buffer
    size_t pos;       // next byte in the buffer
    uint64_t left;    // bytes not yet read from the source, within the limit
    bool failed;
};

inline bool openStreamReader(StreamReader& r, const PackageSource* s, uint64_t offset,
                             uint64_t limit) {
    r.source = s;
    r.offset = offset;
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

// The source offset behind the last byte taken.
inline uint64_t streamPosition(const StreamReader& r) {
    return r.offset - (r.filled - r.pos);
}

// Copies n bytes to out (out may be null to skip them). False, sticky, when the source or
// the limit ends first.
inline bool streamRead(StreamReader& r, void* out, size_t n) {
    uint8_t* dest = static_cast<uint8_t*>(out);
    while (n > 0 && !r.failed) {
        if (r.pos == r.filled) {
            if (r.left == 0) break;
            const size_t want = r.left < kStreamBufferSize ? size_t(r.left) : kStreamBufferSize;
            r.filled = r.source->read(r.source->context, r.offset, r.buffer, want);
            r.pos = 0;
            r.left -= r.filled;
            r.offset += r.filled;
            if (r.filled == 0) {
                r.left = 0;   // the source ended early
                break;
            }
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
