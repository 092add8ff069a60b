// Placeholder until this piece is written; every operation fails.
#include "interface/text_format.h"
size_t formatTextList(kchar* out, size_t size, const kchar*, std::initializer_list<FormatArg>) { if (size) out[0] = 0; return 0; }
void appendTextList(KString&, const kchar*, std::initializer_list<FormatArg>) {}
size_t narrowForOutput(const kchar*, size_t, char*) { return 0; }
size_t widenBytes(const char*, kchar* out, size_t size) { if (size) out[0] = 0; return 0; }
