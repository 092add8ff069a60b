// Placeholder until this piece is written; every operation fails.
#include "package/import_table.h"
int32_t readImportTable(FILE*, UpkInfo*) { return -1; }
const char* importObjectName(const UpkInfo*, int32_t) { return nullptr; }
