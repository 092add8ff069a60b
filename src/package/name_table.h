#ifndef KESTRUNE_NAME_TABLE_H
#define KESTRUNE_NAME_TABLE_H

#include <cstdio>

#include "package/package_source.h"
#include "package/upk_info.h"

// nameCount, or -1 (a count of 0, a table that ends early or does not fit in the file, a
// textLength above 1000, memory that cannot be had).
int32_t readNameTable(FILE* f, UpkInfo* info);
// The same from a source; *end is set behind the last record.
int32_t readNameTableFrom(const PackageSource* source, UpkInfo* info, uint64_t* end);
// The bytes the entry takes in the file, in the form of the package's layout.
uint64_t nameRecordSize(const UpkInfo* info, const NameEntry& e);
// A UTF-16 name's stored units (2 x textLength bytes); null in the 8-bit forms.
const uint8_t* storedNameUnits(const UpkInfo* info, const NameEntry& e);
// The text of a name, or null for an index outside the table.
const char* nameText(const UpkInfo* info, int32_t index);

#endif
