// Placeholder until this piece is written; every operation fails.
#include "platform/platform.h"
size_t textLength(const kchar* t) { size_t n = 0; while (t && t[n]) ++n; return n; }
