// The header as the library writes it: the summary at 0 and the three tables at their
// offsets. The package info file holds the package's own bytes up to export 0's data with
// the header written over them, so whatever lies between the tables survives a repack.
#ifndef KESTRUNE_PACKAGE_HEADER_H
#define KESTRUNE_PACKAGE_HEADER_H

#include <cstdio>

#include "package/upk_info.h"
#include "platform/platform.h"

extern const kchar kPackageInfoFileName[];   // ".UPKpkginfo"

// Copies every export's serialSize/serialOffset into its layout words and writes the
// pieces, each at its offset. 0, or -1 when a write or a positioning fails.
int writePackageHeader(FILE* f, UpkInfo* info);
// The same pieces written into memory: `bytes` holds the first `size` bytes of the package.
// 0, or -1 when a piece would pass `size` (packageHeaderEnd is always enough) or memory
// cannot be had.
int encodePackageHeader(UpkInfo* info, uint8_t* bytes, size_t size);
// The offset just behind the farthest piece writePackageHeader writes.
uint64_t packageHeaderEnd(const UpkInfo* info);
// Creates ".UPKpkginfo" in the current directory: the first min(export 0's serialOffset,
// package size) bytes of `package`, then the header over them. 0, or -1 when the file
// cannot be created or written.
int writePackageInfoFile(UpkInfo* info, FILE* package);
// The same file at `path`.
int writePackageInfoFileTo(const kchar* path, UpkInfo* info, FILE* package);

#endif
