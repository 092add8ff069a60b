// Loading a package's summary and three tables for a diff or a patch, by the rule the repack
// applies to a package info file: an empty table is no error, a table with entries that do
// not load is. A summary must end past its start (a name table at offset 0 is refused).
#ifndef KESTRUNE_PACKAGE_TABLES_H
#define KESTRUNE_PACKAGE_TABLES_H

#include <cstdio>

#include "package/upk_info.h"

// Reads from the start of `f` into an empty or released record. True when all loaded.
bool loadPackageTables(FILE* f, UpkInfo* info);

#endif
