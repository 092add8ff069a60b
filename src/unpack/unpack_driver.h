#ifndef KESTRUNE_UNPACK_DRIVER_H
#define KESTRUNE_UNPACK_DRIVER_H

#include "interface/call_frame.h"

// UPKunpack's work after the frame began (directory saved, run log open, first line
// printed). Finishes the frame on every exit; 0 or -1. With `namingDir` the tree is written
// into destinationDir but its names are chosen as for an unpack into namingDir (the length
// of the destination decides which names are too long): a tree built in a staging folder
// then gets the names it would get where it is moved to.
int runUnpack(CallFrame* frame, const kchar* packagePath, const kchar* destinationDir,
              bool detailLogs, const kchar* namingDir = nullptr);

// The tool's unpack: UPKunpack's work, reading title layouts too, into destinationDir with
// its names chosen as for namingDir (null: destinationDir itself; see runUnpack).
int unpackNamedFor(const kchar* packagePath, const kchar* destinationDir, const kchar* namingDir,
                   unsigned char logSwitch, const kchar* logPath, unsigned char detailLogSwitch);

#endif
