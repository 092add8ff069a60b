// A compressed package's uncompressed form, whatever its kind: chunks of LZO or zlib blocks
// (the summary with its compression fields cleared, then the chunks' decoded bytes at their
// uncompressed offsets), or a whole-file stream (its decoded bytes). Byte for byte the
// uncompressed package the engine compressed.
#ifndef KESTRUNE_PACKAGE_EXPAND_H
#define KESTRUNE_PACKAGE_EXPAND_H

#include <cstdio>

#include "decompress/expand_error.h"
#include "decompress/package_kind.h"
#include "text/text_format.h"

// Results of the expansion functions.
constexpr int kExpandWritten = 0;
constexpr int kExpandNothingToDo = 1;   // the package is not compressed; nothing written
constexpr int kExpandFailed = -1;

// Classifies the package at `packagePath` (kind filled in every case it can be) and writes
// its uncompressed form to `out`, a seekable stream the caller opened at its start and
// closes. For a whole-file package with a ".uncompressed_size" file beside it the two sizes
// must agree; that is checked before anything is written. kExpandWritten,
// kExpandNothingToDo, or kExpandFailed with `error` saying what was found and where (a
// refused codec included); `out` may then hold a part.
int expandPackage(const kchar* packagePath, FILE* out, PackageKind* kind, ExpandError* error);

// The same into a new file `outputPath` ("wb"), which is removed again when the expansion
// fails and not made when there is nothing to do.
int expandPackageToFile(const kchar* packagePath, const kchar* outputPath, PackageKind* kind,
                        ExpandError* error);

#endif
