// `kestrune check`'s reading of one package, as the game reads it: the kind from the content,
// a compressed package's chunk table and its expansion (into a private temporary directory
// removed again), then the summary, the tables, the export data and the inline bulk data
// headers of the uncompressed form, and the .uncompressed_size file beside it. Every fault
// is a finding; the package is "could not read" only when it cannot be opened or read, is no
// package, or is compressed with a codec that is not decoded.
#ifndef KESTRUNE_PACKAGE_CHECK_H
#define KESTRUNE_PACKAGE_CHECK_H

#include <cstdio>

#include "check/check_finding.h"
#include "decompress/package_kind.h"
#include "package/upk_info.h"
#include "platform/platform.h"

enum CheckStatus : int { kCheckClean = 0, kCheckFound = 1, kCheckUnreadable = 2 };

enum CheckUnreadable : int {
    kUnreadableNone = 0,
    kUnreadableOpen,       // the file cannot be opened or read: `error` the system's errno
    kUnreadableEmpty,      // no bytes
    kUnreadableNotPackage, // it does not begin with the tag (nor is a whole-file stream)
    kUnreadableRefused,    // compressed with a codec that is not decoded: expand.method
    kUnreadableTemporary,  // no private temporary directory for the expansion
    kUnreadableNoMemory,
};

struct CheckReport {
    CheckStatus status = kCheckClean;
    CheckUnreadable unreadable = kUnreadableNone;
    int error = 0;                 // errno for kUnreadableOpen
    ExpandError expand;            // kUnreadableRefused
    PackageKind kind;
    uint64_t fileSize = 0;         // of the package itself
    uint64_t formSize = 0;         // of its uncompressed form, when it could be had
    uint32_t exportCount = 0;      // in the export table, when it could be read
    uint64_t bulkHeaders = 0;      // inline bulk data headers found, right or not
    CheckFindings findings;
};

// Checks the package at `path` into `report` (status set in every case). Returns the status.
CheckStatus checkPackage(const kchar* path, CheckReport* report);

// What every command that reads a package checks of what it uses: the summary, the three
// tables and the export data of the uncompressed package in `f` (`fileSize` bytes), and the
// summary's offsets. Reads the summary (from offset 0) and the tables into `info`, an empty
// or released record. True when the export table was read.
bool checkUncompressedForm(FILE* f, uint64_t fileSize, UpkInfo* info, CheckFindings* out);

// The same for a package file; the chunk table only (nothing decoded) when it is
// chunk-compressed, nothing for a whole-file stream. -1 when it cannot be opened or its
// summary read as an uncompressed or chunk-compressed package's.
int checkPackageStructure(const kchar* path, CheckFindings* out);

// The .uncompressed_size beside `path`, for a package of kind `kind` whose uncompressed form
// has `formSize` bytes: none, or one that is right for a whole-file stream.
void checkSizeFile(const kchar* path, const PackageKind& kind, uint64_t formSize,
                   CheckFindings* out);

#endif
