// A compressed package's uncompressed form as a byte source (package/package_source.h),
// made of only the parts a reading asks for: the summary and table readers read it as they
// read an uncompressed package, and only the chunks or blocks holding a byte they ask for
// are read and decoded, in memory. Nothing is written.
//
// Chunks: the form is what expandChunkedPackage writes, piece by piece in its order, a
// later piece over an earlier one: the package's summary with its compression fields
// cleared, the header bytes behind the chunk table up to dependsOffset, then each chunk (a
// compressed one decoded at its uncompressedOffset, a stored one copied from where the
// package stands to where the copy stands); bytes no piece covers are zeros. Every piece's
// place is known from the chunk table alone, so the form's size is too. A piece is read when
// a byte of it is first asked for, and checked as the expansion checks it, with the same
// error: a compressed chunk's stream header and block table then, and each of its blocks
// decoded when a byte of that block is asked for (the tables of a package lie in a block or
// two of its first chunk).
//
// Whole-file streams: block i holds the form's bytes from i x blockSize on. A stream cut
// short after its leading blocks still reads as far as the file holds it.
#ifndef KESTRUNE_TABLE_IMAGE_H
#define KESTRUNE_TABLE_IMAGE_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "codec/stream_decode.h"
#include "decompress/expand_error.h"
#include "decompress/package_decompress.h"
#include "decompress/package_kind.h"
#include "decompress/whole_file.h"
#include "package/package_source.h"
#include "package/upk_info.h"

// A range of the uncompressed form.
struct ImageRange {
    uint64_t start;
    uint64_t size;
};

// What a reading of an image took, for the fuzz target and the tests: every range given
// (with the bytes the reader had asked for), and the uncompressed range of every chunk or
// block read (a chunk: its piece), its number from 0 and the offset whose reading made it
// read.
struct TableImageTrace {
    std::vector<ImageRange> asked;
    std::vector<uint64_t> askedFor;
    std::vector<ImageRange> decoded;
    std::vector<uint32_t> decodedIndex;
    std::vector<uint64_t> decodedFor;
};

// One piece of a chunk-compressed package's form, in the order the expansion writes them.
struct ImagePiece {
    enum Source : uint8_t { kSummary, kHeader, kStored, kCompressed };
    Source source;
    uint32_t chunk;      // kStored, kCompressed: the chunk's index
    uint64_t start;      // in the form
    uint64_t size;
};

// A compressed chunk's stream, once its header and block table are read: where each block
// lies in the package and in the chunk's bytes, and each block once decoded.
struct ImageChunk {
    bool opened = false;
    StreamLayout layout;
    std::vector<uint8_t> table;      // the stream's header and block table
    std::vector<uint64_t> fileAt;    // per block: its first byte in the package
    std::vector<uint64_t> formAt;    // per block: its first byte in the chunk; then the end
    std::vector<DecodedBytes> blocks;
};

struct TableImage {
    PackageSource source{};      // source.size: the size of the uncompressed form
    FILE* package = nullptr;     // not owned
    uint64_t packageSize = 0;
    bool whole = false;
    ExpandError error;           // the first failure; the source then gives no more bytes
    TableImageTrace* trace = nullptr;

    // chunks
    UpkInfo own;                 // the package's own summary and chunk table
    uint32_t method = 0;
    std::vector<uint8_t> summary;   // the form's summary (compression fields cleared)
    uint64_t tableEnd = 0;          // where the chunk table ends in the package
    uint64_t headerCount = 0;       // header bytes copied from tableEnd
    std::vector<ImagePiece> pieces;
    std::vector<DecodedBytes> held;      // per piece, once read (data null before)
    std::vector<uint64_t> streamSizes;   // per chunk: a compressed chunk's stream size, once
                                         // measured (0 before)
    std::vector<ImageChunk> chunkStreams;   // per chunk
    ChunkDecodeWork work;

    // whole-file stream
    WholeFileStream stream;
    std::vector<uint64_t> blockAt;   // file offset of each block
    std::vector<DecodedBytes> blocks;    // per block, once decoded
    std::vector<uint8_t> input;
    BlockDecoder decoder;

    TableImage() = default;
    TableImage(const TableImage&) = delete;
    TableImage& operator=(const TableImage&) = delete;
    ~TableImage();
};

// The image of the chunk-compressed package in `package` (a package that classifyPackage
// calls kPackageChunks, `method` its codec): its summary and chunk table are read, nothing
// else. 0; -1 with image->error as the expansion says it (the summary: kExpandNotPackage,
// the chunk table: kExpandBadChunk with chunk -1).
int openChunkImage(TableImage* image, FILE* package, uint32_t method);

// The image of a whole-file stream in `package` (its header and block table are read and
// its first block decoded, as classifyPackage does; a stream cut short is taken). 0; -1 with
// image->error.
int openWholeFileImage(TableImage* image, FILE* package);

// Whether a file that classifyPackage found no package of any kind, as a whole-file stream
// it could not read, is one cut short after its leading blocks: 0 with `kind` filled.
int classifyCutStream(FILE* package, PackageKind* kind);

#endif
