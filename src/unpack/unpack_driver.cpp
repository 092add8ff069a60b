// Placeholder until this piece is written; every operation fails.
#include "unpack/unpack_driver.h"
int runUnpack(CallFrame* frame, const kchar*, const kchar*, bool) { closeRunLog(&frame->log); return -1; }
