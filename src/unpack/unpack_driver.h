#ifndef KESTRUNE_UNPACK_DRIVER_H
#define KESTRUNE_UNPACK_DRIVER_H

#include "interface/call_frame.h"

// UPKunpack's work after the frame began (directory saved, run log open, first line
// printed). Finishes the frame on every exit; 0 or -1.
int runUnpack(CallFrame* frame, const kchar* packagePath, const kchar* destinationDir,
              bool detailLogs);

#endif
