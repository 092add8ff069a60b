// Placeholder until this piece is written; every operation fails.
#include "package/name_table.h"
int32_t readNameTable(FILE*, UpkInfo*) { return -1; }
const char* nameText(const UpkInfo*, int32_t) { return nullptr; }
