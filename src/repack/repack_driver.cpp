// Placeholder until this piece is written; every operation fails.
#include "repack/repack_driver.h"
int runRepack(CallFrame* frame, const kchar*, const kchar*) { closeRunLog(&frame->log); return -1; }
