// Placeholder until this piece is written; every operation fails.
#include "package/object_path.h"
const char* classNameText(const UpkInfo*, int32_t) { return nullptr; }
int outerPathPrefix(const UpkInfo*, uint32_t, char*) { return -1; }
int exportPath(const UpkInfo*, uint32_t, char* out, size_t size) { if (size) out[0] = 0; return -1; }
