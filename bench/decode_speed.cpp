// Decoding speed of the library against the plain LZO1X decoder on the same blocks.
// Reads a chunk-compressed package whole, then in alternating rounds:
//   floor:    every block decoded with lzo1x_decompress_safe into one buffer in memory
//             (stored blocks copied), then that buffer written to OUT with one write;
//   kestrune: every chunk through decodeChunk, writing at the chunk's place in OUT.
// Prints the medians (seconds, MB/s of output) and the median over the rounds of floor time
// / kestrune time: 1.0 means as fast as the floor, above 1 faster.
//
//   bench_decode_speed LZO_PKG OUT [ROUNDS]
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decompress/chunk_decoder.h"
#include "package/summary.h"
#include "speed_support.h"

namespace {

// The floor's decoding of one chunk into `out` (room for the chunk's uncompressed size).
bool decodeInMemory(const uint8_t* chunk, size_t size, uint8_t* out, size_t room) {
    if (size < 16) return false;
    const uint32_t total = wordAt(chunk + 8);
    uint32_t sum = 0;
    size_t n = 0;
    do {
        if (16 + 8 * (n + 1) > size) return false;
        sum += wordAt(chunk + 16 + 8 * n);
        ++n;
    } while (sum < total);
    const uint8_t* src = chunk + 16 + 8 * n;
    size_t at = 0;
    for (size_t b = 0; b < n; ++b) {
        const uint32_t packed = wordAt(chunk + 16 + 8 * b);
        const uint32_t plain = wordAt(chunk + 20 + 8 * b);
        if (plain > room - at) return false;
        if (packed == plain) {
            std::memcpy(out + at, src, plain);
        } else {
            lzo_uint length = plain;
            if (lzo1x_decompress_safe(src, packed, out + at, &length, nullptr) != LZO_E_OK)
                return false;
        }
        src += packed;
        at += plain;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_decode_speed LZO_PKG OUT [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    UpkInfo info;
    readSummary(&info, f);
    const long tableAt = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long fileSize = std::ftell(f);
    std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    std::fclose(f);

    std::vector<Chunk> chunks(info.chunkCount);
    uint64_t outputSize = 0, base = UINT64_MAX;
    for (uint32_t i = 0; i < info.chunkCount; ++i) {
        const uint8_t* e = bytes.data() + tableAt + 16 * i;
        chunks[i] = {wordAt(e), wordAt(e + 4), wordAt(e + 8), wordAt(e + 12)};
        outputSize = std::max<uint64_t>(outputSize, uint64_t(chunks[i].uncompressedOffset) + chunks[i].uncompressedSize);
        base = std::min<uint64_t>(base, chunks[i].uncompressedOffset);
    }
    if (chunks.empty() || lzo_init() != LZO_E_OK) return 1;
    std::vector<uint8_t> memory(size_t(outputSize - base));

    std::vector<double> floorTimes, memoryTimes, kestruneTimes, ratios;
    for (int round = 0; round < rounds + 1; ++round) {
        // floor
        double t0 = seconds();
        for (const Chunk& c : chunks) {
            uint8_t* out = memory.data() + (c.uncompressedOffset - base);
            const size_t room = memory.size() - (c.uncompressedOffset - base);
            const uint8_t* data = bytes.data() + c.compressedOffset;
            if (c.compressedSize == c.uncompressedSize) std::memcpy(out, data, c.uncompressedSize);
            else if (!decodeInMemory(data, c.compressedSize, out, room)) return 1;
        }
        const double decoded = seconds();
        FILE* out = std::fopen(argv[2], "wb");
        if (!out || std::fwrite(memory.data(), 1, memory.size(), out) != memory.size()) return 1;
        std::fclose(out);
        const double t1 = seconds();
        // kestrune
        out = std::fopen(argv[2], "wb");
        if (!out) return 1;
        for (const Chunk& c : chunks) {
            std::fseek(out, long(c.uncompressedOffset - base), SEEK_SET);
            const uint8_t* data = bytes.data() + c.compressedOffset;
            if (c.compressedSize == c.uncompressedSize)
                std::fwrite(data, 1, c.compressedSize, out);
            else if (decodeChunk(data, c.compressedSize, out) != 0)
                return 1;
        }
        std::fclose(out);
        const double t2 = seconds();
        if (round == 0) continue;   // warm-up
        memoryTimes.push_back(decoded - t0);
        floorTimes.push_back(t1 - t0);
        kestruneTimes.push_back(t2 - t1);
        ratios.push_back((t1 - t0) / (t2 - t1));
    }
    const double mb = double(memory.size()) / 1e6;
    std::printf("output_bytes %llu\n", static_cast<unsigned long long>(memory.size()));
    std::printf("floor_decode_in_memory_s %.4f (%.0f MB/s)\n", median(memoryTimes), mb / median(memoryTimes));
    std::printf("floor_decode_plus_write_s %.4f (%.0f MB/s)\n", median(floorTimes), mb / median(floorTimes));
    std::printf("kestrune_decode_chunk_s %.4f (%.0f MB/s)\n", median(kestruneTimes), mb / median(kestruneTimes));
    std::printf("ratio %.3f\n", median(ratios));
    return 0;
}
