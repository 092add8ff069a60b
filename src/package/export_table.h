#ifndef KESTRUNE_EXPORT_TABLE_H
#define KESTRUNE_EXPORT_TABLE_H

#include <cstdio>

#include "package/package_source.h"
#include "package/upk_info.h"

// exportCount, or -1 (a count of 0, a table that ends early or does not fit in the file,
// extra words that cannot all lie in the rest of the file, memory that cannot be had).
int32_t readExportTable(FILE* f, UpkInfo* info);
// The same from a source; *end is set behind the last record.
int32_t readExportTableFrom(const PackageSource* source, UpkInfo* info, uint64_t* end);
// Word positions of the serial size and offset for a file version (9/10 for 805, else 8/9).
int serialSizeWord(uint16_t fileVersion);
// The same for the form the record's table was read in (or its layout gives).
int serialSizeWordOf(const UpkInfo* info);
// That form as a letter: 'A' (18 words), 'B' (17 + word 11) or 'C' (component maps).
char exportLayoutOf(const UpkInfo* info);

#endif
