// Placeholder until this piece is written; every operation fails.
#include "interface/call_frame.h"
int beginCall(CallFrame*, unsigned char, const kchar*, const kchar*) { return -1; }
void restoreDirectory(const CallFrame*) {}
