// Compressing an uncompressed package file: its summary and export table read (bounded as
// every reader of package data), the chunks planned, and its bytes streamed through the
// compressing output from the first to the last.
#ifndef KESTRUNE_PACKAGE_COMPRESS_H
#define KESTRUNE_PACKAGE_COMPRESS_H

#include <cstdint>
#include <cstdio>

#include "compress/compressed_output.h"
#include "platform/platform.h"

enum PackageCompressStatus {
    kPackageCompressed = 0,
    kPackageNotPackage,        // no tag, a summary that cannot be read or that ends at 0
    kPackageAlreadyCompressed, // the summary says chunks (or carries compression words)
    kPackageLikeWholeFile,     // its version word would read as a whole-file block size
    kPackageExpandsOtherwise,  // its compressed form would not expand to it: the summary
                               // would be read with another generation block (the scan looks
                               // into the chunk table), or dependsOffset lies beyond it
    kPackageBadExportTable,    // chunks are cut along the export table, which cannot be read
    kPackageTooLarge,          // 2 GiB or more, in or out
    kPackageReadFailed,
    kPackageOutputFailed,      // the output's own status says why
    kPackageCancelled,         // options.cancelled said stop
    kPackageOpenFailed,        // the input cannot be opened
    kPackageCommitFailed,      // the output cannot be created, closed or moved into place
};

struct PackageCompressResult {
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint32_t chunkCount = 0;          // 0 for a whole file
    CompressStatus output = kCompressOk;
};

// Reads `in` from its offset 0 and writes the compressed package to `out` from its offset 0.
PackageCompressStatus compressPackageFile(FILE* in, FILE* out, const CompressSettings& options,
                                          PackageCompressResult* result);

// Whether the compressed package at `path` reads back with the summary layout of the
// uncompressed one, `summary` (the same folder name length and generation records): the
// generation scan of a summary reader looks a few words past the generation block, where
// the compressed form holds its chunk table. 0 when it does, 1 when not, -1 when the file
// cannot be read.
int checkCompressedSummary(const kchar* path, const UpkInfo* summary);

// The same from the file `inputPath` to `outputPath`, through a temporary file beside it
// that is moved into place when complete (output_files.h; with the whole-file form also
// "<outputPath>.uncompressed_size"). On a failure nothing new stays behind.
PackageCompressStatus compressPackagePath(const kchar* inputPath, const kchar* outputPath,
                                          const CompressSettings& settings,
                                          PackageCompressResult* result);

#endif
