#ifndef KESTRUNE_REPACK_DRIVER_H
#define KESTRUNE_REPACK_DRIVER_H

#include "interface/call_frame.h"

// UPKrepack's work after the frame began. Finishes the frame on every exit; 0 or -1.
int runRepack(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath);

#endif
