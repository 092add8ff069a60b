// Comparing a repacked package with the package it came from (the tool's verify): the first
// offset at which the two files differ, and what lies at that offset in the original (a
// piece of its summary, a table record, an export's data). Texts in UTF-8, paths with the
// platform's separator.
#ifndef KESTRUNE_PACKAGE_COMPARE_H
#define KESTRUNE_PACKAGE_COMPARE_H

#include <cstdint>
#include <string>

#include "text/text_format.h"
#include "package/upk_info.h"

struct FileDifference {
    bool equal = false;
    uint64_t offset = 0;        // the first offset that differs (or where the shorter ends)
    uint64_t originalSize = 0;
    uint64_t otherSize = 0;
};

// 0 with `out` filled, or -1 when a file cannot be read.
int compareFiles(const KString& original, const KString& other, FileDifference* out);

// What lies at `offset` of the package whose tables `info` holds: "in the summary",
// "in the name table, entry 3 (Wood)", "in the export table, the record of export 7
// (Env\Wood.Texture)", "in export 7 (Env\Wood.Texture), byte 12 of 512", ...
std::string describeOffset(const UpkInfo* info, uint64_t offset);

#endif
