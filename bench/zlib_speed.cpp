// The zlib and whole-file figures' programs.
//
//   bench_zlib_speed speed ZLIB_PKG OUT [ROUNDS]
//     Decoding speed of the library's stream decoder against libdeflate's whole-buffer zlib
//     decoder on the same blocks of a zlib-chunked package, read whole, in alternating
//     rounds:
//       floor:    every block decoded with libdeflate_zlib_decompress into one buffer in
//                 memory (stored blocks copied), then that buffer written to OUT at once;
//       kestrune: every chunk through decodeStream, written at the chunk's place in OUT.
//     Prints the medians and the median of floor time / kestrune time (1.0: as fast). OUT
//     is removed and the writeback finished (sync) before each timed half.
//
//   bench_zlib_speed floor PKG OUT
//     The expansion floor: a zlib-chunked package (libdeflate) or a whole-file LZO stream
//     (lzo1x_decompress_safe) decoded block by block with the plain codec and no checks
//     beyond the codec's own, and the uncompressed bytes written to OUT in 1 MiB writes.
#include <libdeflate.h>
#include <lzo/lzo1x.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/stream_decode.h"
#include "package/summary.h"
#include "speed_support.h"

namespace {

bool readWhole(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    bytes->resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const bool ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    std::fclose(f);
    return ok;
}

// Decodes one stream's blocks with the plain codec into `out`; its decoded length.
size_t plainDecode(const uint8_t* stream, uint8_t* out, size_t room, bool zlib,
                   libdeflate_decompressor* d) {
    const uint32_t total = wordAt(stream + 8);
    uint32_t sum = 0, n = 0;
    do sum += wordAt(stream + 16 + 8 * n++);
    while (sum < total);
    const uint8_t* src = stream + 16 + 8 * size_t(n);
    size_t at = 0;
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t packed = wordAt(stream + 16 + 8 * b), plain = wordAt(stream + 20 + 8 * b);
        if (plain > room - at) return 0;
        if (packed == plain) {
            std::memcpy(out + at, src, plain);
        } else if (zlib) {
            if (libdeflate_zlib_decompress(d, src, packed, out + at, plain, nullptr) !=
                LIBDEFLATE_SUCCESS)
                return 0;
        } else {
            lzo_uint length = plain;
            if (lzo1x_decompress_safe(src, packed, out + at, &length, nullptr) != LZO_E_OK)
                return 0;
        }
        src += packed;
        at += plain;
    }
    return at;
}

std::vector<Chunk> chunksOf(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "rb");
    UpkInfo info;
    readSummary(&info, f);
    const long tableAt = std::ftell(f);
    std::fclose(f);
    std::vector<Chunk> chunks(info.chunkCount);
    for (uint32_t i = 0; i < info.chunkCount; ++i) {
        const uint8_t* e = bytes.data() + tableAt + 16 * i;
        chunks[i] = {wordAt(e), wordAt(e + 4), wordAt(e + 8), wordAt(e + 12)};
    }
    return chunks;
}

int speed(const char* pkg, const char* outPath, int rounds) {
    std::vector<uint8_t> bytes;
    if (!readWhole(pkg, &bytes)) return 1;
    const std::vector<Chunk> chunks = chunksOf(pkg, bytes);
    if (chunks.empty()) return 1;
    uint64_t end = 0, base = UINT64_MAX;
    for (const Chunk& c : chunks) {
        end = std::max<uint64_t>(end, uint64_t(c.uncompressedOffset) + c.uncompressedSize);
        base = std::min<uint64_t>(base, c.uncompressedOffset);
    }
    std::vector<uint8_t> memory(size_t(end - base));
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    BlockDecoder decoder;
    DecodedBytes decoded;
    std::vector<double> memoryTimes, floorTimes, kestruneTimes, ratios;
    for (int round = 0; round < rounds + 1; ++round) {
        // Each timed half starts with the file system's writeback done, so that neither pays
        // for the dirty pages of the other (on disk that is most of the difference).
        std::remove(outPath);
        sync();
        const double t0 = seconds();
        for (const Chunk& c : chunks) {
            uint8_t* out = memory.data() + (c.uncompressedOffset - base);
            const uint8_t* data = bytes.data() + c.compressedOffset;
            if (c.compressedSize == c.uncompressedSize) std::memcpy(out, data, c.uncompressedSize);
            else if (plainDecode(data, out, memory.size() - (c.uncompressedOffset - base), true, d) == 0)
                return 1;
        }
        const double inMemory = seconds();
        FILE* out = std::fopen(outPath, "wb");
        if (!out || std::fwrite(memory.data(), 1, memory.size(), out) != memory.size()) return 1;
        std::fclose(out);
        const double t1 = seconds();
        std::remove(outPath);
        sync();
        const double t1s = seconds();
        out = std::fopen(outPath, "wb");
        if (!out) return 1;
        for (const Chunk& c : chunks) {
            std::fseek(out, long(c.uncompressedOffset - base), SEEK_SET);
            const uint8_t* data = bytes.data() + c.compressedOffset;
            if (c.compressedSize == c.uncompressedSize) {
                std::fwrite(data, 1, c.compressedSize, out);
                continue;
            }
            StreamError error;
            if (decodeStream(&decoder, kCodecZlib, data, c.compressedSize, chunkStreamLimits(),
                             &decoded, &error) != 0 ||
                std::fwrite(decoded.data, 1, decoded.size, out) != decoded.size)
                return 1;
        }
        std::fclose(out);
        const double t2 = seconds();
        if (round == 0) continue;
        memoryTimes.push_back(inMemory - t0);
        floorTimes.push_back(t1 - t0);
        kestruneTimes.push_back(t2 - t1s);
        ratios.push_back((t1 - t0) / (t2 - t1s));
    }
    releaseDecodedBytes(&decoded);
    releaseBlockDecoder(&decoder);
    libdeflate_free_decompressor(d);
    const double mb = double(memory.size()) / 1e6;
    std::printf("output_bytes %llu\n", static_cast<unsigned long long>(memory.size()));
    std::printf("floor_zlib_in_memory_s %.4f (%.0f MB/s)\n", median(memoryTimes), mb / median(memoryTimes));
    std::printf("floor_zlib_plus_write_s %.4f (%.0f MB/s)\n", median(floorTimes), mb / median(floorTimes));
    std::printf("kestrune_decode_stream_s %.4f (%.0f MB/s)\n", median(kestruneTimes), mb / median(kestruneTimes));
    std::printf("ratio %.3f\n", median(ratios));
    return 0;
}

// The expansion floor, see the head of the file.
int floorExpand(const char* pkg, const char* outPath) {
    std::vector<uint8_t> bytes;
    if (!readWhole(pkg, &bytes) || bytes.size() < 16 || lzo_init() != LZO_E_OK) return 1;
    FILE* out = std::fopen(outPath, "wb");
    if (!out) return 1;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const uint32_t word = wordAt(bytes.data() + 4);
    const bool whole = word >= 4096 && word <= (4u << 20) && (word & (word - 1)) == 0;
    std::vector<uint8_t> buffer(size_t(64) << 20);
    if (whole) {
        // Block by block into 1 MiB of output, written as it fills.
        const uint8_t* s = bytes.data();
        const uint32_t blockSize = word, total = wordAt(s + 12);
        const uint32_t n = (total + blockSize - 1) / blockSize;
        const uint8_t* src = s + 16 + 8 * size_t(n);
        const size_t batch = std::max<size_t>(size_t(1) << 20, blockSize);
        size_t at = 0;
        for (uint32_t b = 0; b < n; ++b) {
            const uint32_t packed = wordAt(s + 16 + 8 * b), plain = wordAt(s + 20 + 8 * b);
            if (batch - at < plain) {
                if (std::fwrite(buffer.data(), 1, at, out) != at) return 1;
                at = 0;
            }
            lzo_uint length = plain;
            if (packed == plain) std::memcpy(buffer.data() + at, src, plain);
            else if (lzo1x_decompress_safe(src, packed, buffer.data() + at, &length, nullptr) != LZO_E_OK)
                return 1;
            src += packed;
            at += plain;
        }
        if (std::fwrite(buffer.data(), 1, at, out) != at) return 1;
    } else {
        const std::vector<Chunk> chunks = chunksOf(pkg, bytes);
        if (chunks.empty()) return 1;
        FILE* f = std::fopen(pkg, "rb");
        UpkInfo info;
        readSummary(&info, f);
        std::fclose(f);
        info.packageFlags &= ~0x02000000u;
        info.compressionFlags = 0;
        info.chunkCount = 0;
        writeSummary(&info, out);
        for (const Chunk& c : chunks) {
            const uint8_t* data = bytes.data() + c.compressedOffset;
            const size_t n = c.compressedSize == c.uncompressedSize
                                 ? (std::memcpy(buffer.data(), data, c.uncompressedSize), c.uncompressedSize)
                                 : plainDecode(data, buffer.data(), buffer.size(), true, d);
            std::fseek(out, long(c.uncompressedOffset), SEEK_SET);
            if (std::fwrite(buffer.data(), 1, n, out) != n) return 1;
        }
    }
    libdeflate_free_decompressor(d);
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "speed" && argc >= 4) return speed(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5);
    if (mode == "floor" && argc == 4) return floorExpand(argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_zlib_speed speed ZLIB_PKG OUT [ROUNDS]\n"
                         "       bench_zlib_speed floor PKG OUT\n");
    return 2;
}
