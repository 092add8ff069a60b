// Comparing two uncompressed packages as a mod author sees them. Exports are matched by
// index: an export is `data` when its bytes differ (an export that moved, its bulk data
// offsets moved with it, holds the same data: moved_export.h), `renamed` when its object
// path or class differs, `added` or `removed` past the other's count. The summary's fields, the names and
// the imports are compared entry by entry. Export sizes and offsets are not differences of
// their own: a repack recomputes them.
//
// `layoutOnly` tells whether a patch of OLD can give NEW from export files alone: it is
// true when everything the unpack keeps in the package info file (the package's bytes up to
// export 0's data, with the header over them) is the same in both once every export's
// serial size and offset are set aside.
#ifndef KESTRUNE_PACKAGE_DIFF_H
#define KESTRUNE_PACKAGE_DIFF_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text/text_format.h"
#include "package/upk_info.h"

enum DiffChange : uint8_t { kChangeData, kChangeRenamed, kChangeAdded, kChangeRemoved,
                            kChangeChanged };

// Texts are the package's 8-bit bytes (names), or plain ASCII (numbers, words).
struct HeaderDifference {
    std::string field;
    std::string oldValue;
    std::string newValue;
};

struct EntryDifference {          // a name or an import
    uint32_t index;               // from 0
    DiffChange change;            // kChangeAdded, kChangeRemoved or kChangeChanged
    std::string oldText;          // empty when added
    std::string newText;          // empty when removed
};

struct ExportDifference {
    uint32_t index;               // from 0
    DiffChange change;            // kChangeData, kChangeRenamed, kChangeAdded, kChangeRemoved
    uint32_t oldSize;             // 0 when added
    uint32_t newSize;             // 0 when removed
};

struct PackageDiff {
    std::vector<HeaderDifference> header;
    std::vector<EntryDifference> names;
    std::vector<EntryDifference> imports;
    std::vector<ExportDifference> exports;
    bool layoutOnly = true;
    bool same() const {
        return header.empty() && names.empty() && imports.empty() && exports.empty() && layoutOnly;
    }
};

// Compares the packages whose tables are loaded in oldInfo and newInfo and whose bytes
// oldFile and newFile hold. 0 with `out` filled; -1 with `error` set when an export's data
// or the header's bytes cannot be read (lie outside the file) or memory cannot be had. The
// records are left as they were.
int diffPackages(UpkInfo* oldInfo, FILE* oldFile, UpkInfo* newInfo, FILE* newFile,
                 PackageDiff* out, KString* error);

// How many of the package's own bytes an unpack keeps in the package info file: those up to
// export 0's data (to the header's end when there are no exports), at most the whole file.
uint64_t unpackKeptBytes(const UpkInfo* info, uint64_t packageSize);

// The package info file an unpack writes: the bytes it keeps of the package (zeros behind
// them up to the header's end) with the header over them. A repack of the unpacked tree
// writes these, then zeros up to exportDataStart, before the first export. With
// `layoutAside` every export's serial size and offset are written as 0. 0, or -1 when the
// bytes cannot be read or held.
int headerImage(UpkInfo* info, FILE* package, bool layoutAside, std::vector<uint8_t>* out);

#endif
