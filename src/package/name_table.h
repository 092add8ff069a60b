#ifndef KESTRUNE_NAME_TABLE_H
#define KESTRUNE_NAME_TABLE_H

#include <cstdio>

#include "package/upk_info.h"

// nameCount, or -1 (a count of 0, a table that ends early or does not fit in the file, a
// textLength above 1000, memory that cannot be had).
int32_t readNameTable(FILE* f, UpkInfo* info);
// The text of a name, or null for an index outside the table.
const char* nameText(const UpkInfo* info, int32_t index);

#endif
