// Placeholder until this piece is written; every operation fails.
#include "package/export_table.h"
int32_t readExportTable(FILE*, UpkInfo*) { return -1; }
int serialSizeWord(uint16_t v) { return v == kLayoutAVersion ? 9 : 8; }
