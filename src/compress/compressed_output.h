// The compressed package written from its uncompressed bytes, taken in order. Chunks: the
// summary passes through with bit 0x02000000 of packageFlags set and compressionFlags and
// chunkCount filled in, the chunk table follows it (right behind chunkCount, wherever the
// package's layout puts that), then the bytes from there to the first chunk in the clear
// (none in the standard layout; a title's packageSource and what follows it up to the name
// table), then each chunk of the plan as one stream. Whole file: the package is one stream. The blocks are encoded on the pool; a
// stream's header and block table, and the chunk table, are written over the room kept for
// them once their sizes are known, so the output must be a file that can be positioned.
#ifndef KESTRUNE_COMPRESSED_OUTPUT_H
#define KESTRUNE_COMPRESSED_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/block_encode.h"
#include "compress/chunk_plan.h"
#include "compress/compress_pool.h"
#include "package/upk_info.h"

constexpr uint32_t kCompressedPackageFlag = 0x02000000;
// Positions in a package are signed 32-bit.
constexpr uint64_t kLargestPackage = 0x7FFFFFFF;

struct CompressSettings {
    CodecMethod method = kCodecLzo;
    CompressLevel level = kLevelBest;
    bool wholeFile = false;
    int threads = 1;
    bool (*cancelled)() = nullptr;   // asked between pieces of input; true stops the work
    // The same with a context, told how far the work is: asked on the calling thread before
    // each piece of input and once all is read, with the bytes read so far of `total`.
    bool (*stopAt)(void* context, uint64_t done, uint64_t total) = nullptr;
    void* stopContext = nullptr;
};

enum CompressStatus {
    kCompressOk = 0,
    kCompressNoMemory,        // buffers or threads could not be had
    kCompressWriteFailed,
    kCompressEncodeFailed,    // a block that no setting encodes to a size other than its own
    kCompressTooLarge,        // the output would reach 2 GiB
    kCompressWrongLength,     // more or fewer bytes than announced
    kCompressExpandsLonger,   // a reader would copy header bytes up to dependsOffset past
                              // the end of the uncompressed package, or would stop before
                              // the end of the bytes kept in the clear
};

struct CompressedOutput {
    FILE* file = nullptr;
    CompressSettings options;
    CompressPool pool;
    uint64_t total = 0;             // uncompressed bytes announced
    // Chunks (whole file: one span over everything, no summary).
    ChunkSpan wholeSpan = {};
    const ChunkSpan* spans = nullptr;
    uint32_t spanCount = 0;
    uint32_t summaryEnd = 0;        // where the chunk table goes (the end of chunkCount);
                                    // 0 for a whole file
    uint32_t chunksStart = 0;       // where the first chunk begins in the uncompressed
                                    // package; the bytes from summaryEnd on are in the clear
    uint32_t flagsPosition = 0;     // packageFlags in the summary
    uint32_t flagsValue = 0;
    uint32_t dependsOffset = 0;
    // Taking bytes in.
    uint64_t received = 0;
    uint32_t fillSpan = 0;          // the span the next byte belongs to
    uint8_t* fill = nullptr;        // the block being filled
    uint32_t fillSize = 0;
    // Writing encodings out.
    uint32_t outSpan = 0;
    uint32_t outBlock = 0;
    uint64_t outPosition = 0;       // where the next block goes
    uint64_t streamStart = 0;       // where the current stream's header goes
    uint32_t* blockSizes = nullptr; // the current stream's compressed block sizes
    uint64_t blockRoom = 0;
    uint8_t* scratch = nullptr;     // summary pieces and stream heads on their way out
    size_t scratchRoom = 0;
    ChunkEntry* table = nullptr;    // the chunk table, filled as chunks complete
    uint64_t streamBytes = 0;       // the current stream's blocks so far
    BlockEncoder fixEncoder;        // re-encodes a chunk's last block (see writeOldest)
    uint8_t* fixBuffer = nullptr;
    CompressStatus status = kCompressOk;

    CompressedOutput() = default;
    CompressedOutput(const CompressedOutput&) = delete;
    CompressedOutput& operator=(const CompressedOutput&) = delete;
    ~CompressedOutput();
};

// Starts the output at the file's offset 0. `total` is the uncompressed package's size.
// Chunks: `summary` is its summary as read (in its layout), `plan` its chunks (kept by the
// caller until the output is finished), the first beginning at compressedChunksStart.
// Whole file: both may be null. kCompressOk or the failure.
CompressStatus openCompressedOutput(CompressedOutput* out, FILE* file,
                                    const CompressSettings& options, uint64_t total,
                                    const UpkInfo* summary, const ChunkPlan* plan);
// The next `size` uncompressed bytes. kCompressOk or the failure (sticky).
CompressStatus writeCompressed(CompressedOutput* out, const uint8_t* data, size_t size);
// After the last byte: every block written, the heads and the chunk table over their room.
// kCompressOk or the failure; the compressed size in *compressedSize.
CompressStatus finishCompressedOutput(CompressedOutput* out, uint64_t* compressedSize);
void releaseCompressedOutput(CompressedOutput* out);

// Where the chunks of the summary's compressed form begin in the uncompressed package: in
// the standard layout right behind chunkCount, where the chunk table goes (the rest of the
// summary lies in the chunks); in a title's own summary layout at the name table, as those
// titles write their packages (packageSource and what follows it stay in the clear behind
// the table).
uint64_t compressedChunksStart(const UpkInfo* summary);

#endif
