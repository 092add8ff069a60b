// What kind of package a file holds, told from its content alone: an uncompressed package,
// a chunk-compressed one (the codec in compressionFlags), a whole-file stream, or a package
// compressed with a codec that is not decoded.
#ifndef KESTRUNE_PACKAGE_KIND_H
#define KESTRUNE_PACKAGE_KIND_H

#include <cstdint>
#include <cstdio>

#include "decompress/expand_error.h"
#include "platform/platform.h"

enum PackageKindId : int {
    kPackageUncompressed = 0,
    kPackageChunks,       // method: kCodecLzo or kCodecZlib
    kPackageWholeFile,    // method: the codec the first compressed block decodes with (0 when
                          // every block is stored)
    kPackageRefused,      // chunk-compressed with compressionFlags `method`, not decoded
};

struct PackageKind {
    PackageKindId kind = kPackageUncompressed;
    uint32_t method = 0;
    uint32_t chunkCount = 0;          // chunks and refused: the summary's chunkCount
    uint32_t blockSize = 0;           // chunks: the first compressed chunk's (0 if none);
                                      // whole-file: the stream's
    uint64_t uncompressedSize = 0;    // whole-file: the stream's total; chunks: the end of the
                                      // last chunk in the uncompressed form
    uint64_t fileSize = 0;
    // refused: a title layout's reason (kNone: only the codec is not decoded), and the
    // package's versions for the message.
    LayoutRefusal refusal = LayoutRefusal::kNone;
    uint16_t fileVersion = 0;
    uint16_t licenseeVersion = 0;
    const TitleLayout* layout = nullptr;   // the title layout the summary was read in
    // chunks: some compressed chunk's entry gives another compressedSize than its own stream
    // header (as modding tools write them). The tool sizes chunks from their streams; the
    // library's branch, which reads each entry's compressedSize bytes, cannot expand them.
    bool chunkSizesDiffer = false;
};

// The kind of the package in `file` (read from its start). 0; -1 when the file is no package
// of any kind, with `error` saying why (a file that begins as a whole-file stream but does
// not decode is named as damaged). Nothing is decoded for chunk-compressed packages; a
// whole-file stream's table is checked and its first block decoded.
int classifyPackage(FILE* file, PackageKind* kind, ExpandError* error);
// The same for the file at `path`.
int classifyPackageFile(const kchar* path, PackageKind* kind, ExpandError* error);

// The error that says why a refused package is not expanded.
void refusalError(const PackageKind& kind, ExpandError* error);

// The kind as a few words: "none", "chunks", "whole-file".
const char* packageKindName(PackageKindId kind);

#endif
