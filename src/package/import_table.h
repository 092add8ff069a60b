#ifndef KESTRUNE_IMPORT_TABLE_H
#define KESTRUNE_IMPORT_TABLE_H

#include <cstdio>

#include "package/package_source.h"
#include "package/upk_info.h"

// importCount, or -1 (a count of 0, a table that ends early or does not fit in the file).
int32_t readImportTable(FILE* f, UpkInfo* info);
// The same from a source; *end is set behind the last record.
int32_t readImportTableFrom(const PackageSource* source, UpkInfo* info, uint64_t* end);
// The object name of import `index` (from 0), or null.
const char* importObjectName(const UpkInfo* info, int32_t index);

#endif
