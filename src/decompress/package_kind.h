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
};

// The kind of the package in `file` (read from its start). 0; -1 when the file is no package
// of any kind, with `error` saying why (a file that begins as a whole-file stream but does
// not decode is named as damaged). Nothing is decoded for chunk-compressed packages; a
// whole-file stream's table is checked and its first block decoded.
int classifyPackage(FILE* file, PackageKind* kind, ExpandError* error);
// The same for the file at `path`.
int classifyPackageFile(const kchar* path, PackageKind* kind, ExpandError* error);

struct PackageSource;
struct UpkInfo;

// What a file's first bytes and its summary tell without a stream or a chunk table.
enum class SummaryLook {
    kNoPackage,   // too short, no tag, or a summary that does not read (and no stream)
    kPlain,       // an uncompressed package in a layout that is read: its summary in *info,
                  // its kind in *kind
    kOther,       // a summary that reads, of a chunk-compressed package or a refused one
    kUndecided,   // may be a whole-file stream, or its first bytes could not be read
};
// The first look of classifyPackage, over bytes at hand (`source`: the file from its
// start): a reader with the file's start in memory then needs no stream reads for what it
// settles. classifyPackage says the same: no package (kExpandNotPackage) for kNoPackage, an
// uncompressed package for kPlain, and chunks or a refusal for kOther.
SummaryLook lookAtSummary(const PackageSource* source, UpkInfo* info, PackageKind* kind);

// Whether every compressed chunk of the chunk-compressed package at `path` has the
// compressedSize in its table entry that its own stream header gives (modding tools write
// 16 + blocks x 131072 + the blocks' bytes instead). The tool sizes chunks from their
// streams either way; the library's branch reads each entry's compressedSize bytes and
// expands only a package of which this holds. 1 yes; 0 no (or a chunk that cannot be
// sized); -1 when the file is not a chunk-compressed package or cannot be read. Every
// compressed chunk's header and block table are read, up to the first that disagrees.
int chunkTableMatchesStreams(const kchar* path);

// The error that says why a refused package is not expanded.
void refusalError(const PackageKind& kind, ExpandError* error);

// The kind as a few words: "none", "chunks", "whole-file".
const char* packageKindName(PackageKindId kind);

#endif
