// The bytes of a package that neither its header (what an unpack keeps in the package info
// file) nor any export's data cover: stretches between exports' data and after the last
// export's. A repack does not write them, so two packages that differ only there are not
// the same package. Each stretch is known by what it follows: the header, export n's data
// (n from 1) in file order, or the end of all of them.
#ifndef KESTRUNE_OUTSIDE_BYTES_H
#define KESTRUNE_OUTSIDE_BYTES_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "package/upk_info.h"
#include "patch/package_diff.h"

struct OutsideStretch {
    uint64_t start;
    uint64_t end;
    uint32_t after;   // 0 the header, n export n's data, kAfterAll behind everything
};
constexpr uint32_t kAfterAll = 0xFFFFFFFFu;

// The stretches of the package of `fileSize` bytes, in file order.
std::vector<OutsideStretch> outsideStretches(const UpkInfo* info, uint64_t fileSize);

// Adds a header difference for each stretch that one package has and the other lacks, or
// whose bytes differ: "bytes after the last export", "bytes after export 3's data",
// "bytes after the header". 0, or -1 when a stretch cannot be read.
int compareOutsideBytes(const UpkInfo* oldInfo, FILE* oldFile, uint64_t oldSize,
                        const UpkInfo* newInfo, FILE* newFile, uint64_t newSize,
                        PackageDiff* out);

#endif
