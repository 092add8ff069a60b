// A reference expansion of what the compressor writes, made from the layout alone with
// liblzo2's and zlib's decoders, so the tests and the compress fuzz target do not check the
// writer with code of its own.
// It also checks what a reader relies on: every block decodes to exactly its size, no block
// or chunk has a compressed size equal to its decoded size, the totals agree, chunks follow
// each other in both spaces.
#ifndef KESTRUNE_REFERENCE_EXPAND_H
#define KESTRUNE_REFERENCE_EXPAND_H

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

inline uint32_t wordAt(const std::vector<uint8_t>& b, uint64_t at) {
    if (at + 4 > b.size()) return 0xFFFFFFFF;
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

inline void putWord(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Decodes the stream at `at` with `method` (1 zlib, 2 LZO), appending to `out`. Empty text,
// or what is wrong.
inline std::string expandStream(const std::vector<uint8_t>& b, uint64_t at, uint64_t length,
                                uint32_t method, std::vector<uint8_t>* out) {
    if (wordAt(b, at) != 0x9E2A83C1 || wordAt(b, at + 4) != 131072) return "bad stream header";
    const uint32_t compressedTotal = wordAt(b, at + 8);
    const uint32_t total = wordAt(b, at + 12);
    const uint32_t blocks = (total + 131071) / 131072;
    uint64_t data = at + 16 + 8ull * blocks;
    if (data + compressedTotal != at + length) return "stream length disagrees with its totals";
    uint64_t sum = 0;
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint32_t c = wordAt(b, at + 16 + 8ull * i);
        const uint32_t u = wordAt(b, at + 20 + 8ull * i);
        const uint32_t expectU = i + 1 < blocks ? 131072 : total - 131072 * (blocks - 1);
        if (u != expectU) return "block " + std::to_string(i) + " has the wrong decoded size";
        if (c == u) return "block " + std::to_string(i) + " would be read as stored";
        if (data + c > b.size()) return "block past the end";
        const size_t before = out->size();
        out->resize(before + u + 64);
        if (method == 2) {
            lzo_uint got = u + 64;
            if (lzo1x_decompress_safe(b.data() + data, c, out->data() + before, &got, nullptr) !=
                    LZO_E_OK ||
                got != u)
                return "LZO block " + std::to_string(i) + " does not decode";
        } else {
            uLongf got = u + 64;
            if (uncompress(out->data() + before, &got, b.data() + data, c) != Z_OK || got != u)
                return "zlib block " + std::to_string(i) + " does not decode";
        }
        out->resize(before + u);
        data += c;
        sum += c;
    }
    return sum == compressedTotal ? "" : "compressed total disagrees";
}

// The uncompressed form of a chunk-compressed package whose chunk table begins at
// `generationEnd` and whose packageFlags lie at `flagsAt`; `chunkSizes` receives every
// chunk's uncompressed size.
inline std::string expandChunks(const std::vector<uint8_t>& b, uint32_t flagsAt,
                                uint32_t generationEnd, std::vector<uint8_t>* out,
                                std::vector<uint32_t>* chunkSizes) {
    if ((wordAt(b, flagsAt) & 0x02000000) == 0) return "compressed flag not set";
    const uint32_t method = wordAt(b, generationEnd - 8);
    const uint32_t count = wordAt(b, generationEnd - 4);
    if (count == 0 || generationEnd + 16ull * count > b.size()) return "bad chunk count";
    *out = std::vector<uint8_t>(b.begin(), b.begin() + generationEnd);
    putWord(*out, flagsAt, wordAt(b, flagsAt) & ~0x02000000u);
    putWord(*out, generationEnd - 8, 0);
    putWord(*out, generationEnd - 4, 0);
    uint64_t expectU = generationEnd, expectC = generationEnd + 16ull * count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = generationEnd + 16ull * i;
        const uint32_t uOff = wordAt(b, e), uSize = wordAt(b, e + 4);
        const uint32_t cOff = wordAt(b, e + 8), cSize = wordAt(b, e + 12);
        if (uOff != expectU || cOff != expectC) return "chunk " + std::to_string(i) + " misplaced";
        if (cSize == uSize) return "chunk " + std::to_string(i) + " would be read as stored";
        const std::string why = expandStream(b, cOff, cSize, method, out);
        if (!why.empty()) return "chunk " + std::to_string(i) + ": " + why;
        if (out->size() != uint64_t(uOff) + uSize) return "chunk size disagrees";
        chunkSizes->push_back(uSize);
        expectU += uSize;
        expectC += cSize;
    }
    return expectC == b.size() ? "" : "bytes behind the last chunk";
}

// The same for a title's layout, whose chunk table stands at `tableAt` (the end of
// chunkCount) but whose chunks begin further on, at the first chunk's uncompressedOffset: the
// bytes from `tableAt` to there stand in the clear between the chunk table and the first
// chunk.
inline std::string expandChunksWithTail(const std::vector<uint8_t>& b, uint32_t flagsAt,
                                        uint32_t tableAt, std::vector<uint8_t>* out,
                                        std::vector<uint32_t>* chunkSizes) {
    const uint32_t count = wordAt(b, tableAt - 4);
    const uint32_t first = wordAt(b, tableAt);
    if (count == 0 || tableAt + 16ull * count > b.size()) return "bad chunk count";
    if (first < tableAt || tableAt + 16ull * count + (first - tableAt) > b.size())
        return "first chunk misplaced";
    // The package without the chunk table: what expandChunks reads for the standard layout.
    std::vector<uint8_t> moved(b.begin(), b.begin() + tableAt);
    moved.insert(moved.end(), b.begin() + tableAt + 16ull * count, b.end());
    std::vector<uint8_t> table(b.begin() + tableAt, b.begin() + tableAt + 16ull * count);
    const uint32_t clear = first - tableAt;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries as if the clear bytes were the first chunk's: offsets moved by that many.
        putWord(table, 16ull * i, wordAt(table, 16ull * i) - clear);
        putWord(table, 16ull * i + 8, wordAt(table, 16ull * i + 8) - clear);
    }
    std::vector<uint8_t> tail(moved.begin() + tableAt, moved.begin() + tableAt + clear);
    moved.erase(moved.begin() + tableAt, moved.begin() + tableAt + clear);
    moved.insert(moved.begin() + tableAt, table.begin(), table.end());
    const std::string why = expandChunks(moved, flagsAt, tableAt, out, chunkSizes);
    if (!why.empty()) return why;
    out->insert(out->begin() + tableAt, tail.begin(), tail.end());
    return "";
}

#endif
