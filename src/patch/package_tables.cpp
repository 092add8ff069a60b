// Loading the tables: see package_tables.h.
#include "patch/package_tables.h"

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "platform/platform.h"

bool loadPackageTables(FILE* f, UpkInfo* info) {
    // A summary that ends at 0 (a name table at offset 0) cannot be written back.
    if (seekFile(f, 0) != 0 || readSummary(info, f) <= 0) return false;
    if (readNameTable(f, info) < 0 && info->nameCount != 0) return false;
    if (readImportTable(f, info) < 0 && info->importCount != 0) return false;
    return !(readExportTable(f, info) < 0 && info->exportCount != 0);
}
