// Hand-laid compressed chunks for the decoder tests: the header's four words, a block table
// written exactly as given (so a test can make it lie), and the blocks' bytes. Blocks are
// compressed with LZO1X-1 here, independently of the decoder under test.
#ifndef KESTRUNE_TESTS_CHUNK_FIXTURE_H
#define KESTRUNE_TESTS_CHUNK_FIXTURE_H

#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/test_support.h"

struct FixtureBlock {
    std::vector<uint8_t> bytes;          // as they stand in the chunk
    uint32_t tableCompressedSize;        // what the table says
    uint32_t tableUncompressedSize;
};

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Bytes that compress somewhat but not to nothing: runs of a counter mixed with noise.
inline std::vector<uint8_t> patternBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i % 7 < 4) ? uint8_t(i / 13) : uint8_t(x >> 24);
    }
    return out;
}

inline std::vector<uint8_t> lzoCompress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data.size() + data.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint length = 0;
    if (lzo_init() != LZO_E_OK ||
        lzo1x_1_compress(data.data(), data.size(), out.data(), &length, work.data()) != LZO_E_OK) {
        ADD_FAILURE() << "lzo1x_1_compress failed";
        return {};
    }
    out.resize(length);
    return out;
}

inline FixtureBlock storedBlock(const std::vector<uint8_t>& data) {
    return FixtureBlock{data, uint32_t(data.size()), uint32_t(data.size())};
}

inline FixtureBlock compressedBlock(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> packed = lzoCompress(data);
    return FixtureBlock{packed, uint32_t(packed.size()), uint32_t(data.size())};
}

inline uint32_t sumOfBlocks(const std::vector<FixtureBlock>& blocks) {
    uint32_t sum = 0;
    for (const FixtureBlock& b : blocks) sum += b.tableCompressedSize;
    return sum;
}

struct ChunkLayout {
    uint32_t tag = 0x9E2A83C1;
    uint32_t blockSize = 0x20000;
    uint32_t compressedSize = 0;     // header's; see chunkBytes
    uint32_t uncompressedSize = 0;
    std::vector<FixtureBlock> blocks;
};

// Header, table and block data. The header's compressedSize is the given one (tests that
// need the sum pass sumOfBlocks).
inline std::vector<uint8_t> chunkBytes(const ChunkLayout& c) {
    std::vector<uint8_t> out;
    putU32(out, c.tag);
    putU32(out, c.blockSize);
    putU32(out, c.compressedSize);
    putU32(out, c.uncompressedSize);
    for (const FixtureBlock& b : c.blocks) {
        putU32(out, b.tableCompressedSize);
        putU32(out, b.tableUncompressedSize);
    }
    for (const FixtureBlock& b : c.blocks) out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    return out;
}

// A chunk of `blocks` whose header sums them (both totals).
inline std::vector<uint8_t> chunkOf(uint32_t blockSize, const std::vector<FixtureBlock>& blocks) {
    ChunkLayout c;
    c.blockSize = blockSize;
    c.blocks = blocks;
    c.compressedSize = sumOfBlocks(blocks);
    for (const FixtureBlock& b : blocks) c.uncompressedSize += b.tableUncompressedSize;
    return chunkBytes(c);
}

inline std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The whole content of a stream opened for update, read from its start.
inline std::vector<uint8_t> streamBytes(FILE* f) {
    std::vector<uint8_t> out;
    std::fflush(f);
    std::rewind(f);
    uint8_t piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) out.insert(out.end(), piece, piece + got);
    return out;
}

#endif
