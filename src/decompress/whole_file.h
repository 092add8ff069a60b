// Whole-file compressed packages: the file is one compressed stream whose decoded bytes are a
// complete uncompressed package. Nothing in the file names the codec; the first compressed
// block is tried with LZO, then with zlib, and the codec that decodes it holds for the rest.
#ifndef KESTRUNE_WHOLE_FILE_H
#define KESTRUNE_WHOLE_FILE_H

#include <cstdint>
#include <cstdio>

#include "codec/stream_decode.h"
#include "decompress/expand_error.h"

struct WholeFileStream {
    StreamLayout layout;
    uint8_t* table = nullptr;   // the stream's header and block table, as read
    uint64_t fileSize = 0;
    uint32_t method = 0;        // the codec found; 0 while no compressed block was decoded
    bool cut = false;           // the file ends before the stream's last block
};
void releaseWholeFileStream(WholeFileStream* stream);

// Whether the word after the tag (bytes 4 to 7 of the file) can be a whole-file stream's
// blockSize: a power of two from 4 KiB to 4 MiB. In a package it is the file version
// (never 0) with the licensee version above it.
bool mayBeWholeFileStream(uint32_t wordAfterTag);

// Reads and checks the header and the block table at the file's start: ceil(uncompressed
// total / blockSize) entries, every block full but the last, the blocks filling the file to
// its end. Then decodes the first block, which must begin with the tag, and, when it is
// stored, finds the codec at the first compressed block. 0; -1 with `error` set (a table
// that does not fit the file is a damaged stream, a first block that decodes to no package
// is kExpandNotPackage). With `cutAllowed`, a file that ends before the stream's last
// block is taken as far as it goes (stream->cut): only the blocks that a reading needs are
// then read, and one the file does not hold is the data ending early.
int openWholeFileStream(FILE* file, uint64_t fileSize, WholeFileStream* stream,
                        ExpandError* error, bool cutAllowed = false);

// Decodes block `index` of an opened stream, whose bytes begin at `offset` of the file, into
// `out` (room for its uncompressedSize); `input` has room for the largest compressed block.
// 0, or -1 with `error` naming the block.
int decodeWholeFileBlock(FILE* file, WholeFileStream* stream, uint32_t index, uint64_t offset,
                         uint8_t* input, BlockDecoder* decoder, uint8_t* out, ExpandError* error);

// Writes the decoded bytes to `out` from its position, block after block. 0, or -1.
int expandWholeFileStream(FILE* file, WholeFileStream* stream, FILE* out, ExpandError* error);

#endif
