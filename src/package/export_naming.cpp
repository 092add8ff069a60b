// Placeholder until this piece is written; every operation fails.
#include "package/export_naming.h"
void nameExport(const UpkInfo*, uint32_t, ExportName* out) { *out = ExportName{}; }
bool isSafePathText(const char*) { return false; }
