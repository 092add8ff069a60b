// The unpack's detour for chunk-compressed packages: the copy is written into a directory
// made fresh for the call inside the system temporary directory (so nobody else can read or
// replace it), the driver switches its package stream to the copy, and the directory with
// everything in it is removed on every exit of the call.
#ifndef KESTRUNE_DECOMPRESSION_BRANCH_H
#define KESTRUNE_DECOMPRESSION_BRANCH_H

#include <cstdio>

#include "interface/run_log.h"
#include "package/upk_info.h"

struct DecompressionState {
    kchar workDirectory[260] = {};   // the private directory, empty until made
    kchar copyName[260] = {};        // "<workDirectory>/<source file name>.decomp"
    bool removeTempCopy = false;
};

// Runs right after the summary was read and the version printed. When the package is not
// compressed it returns 0 and changes nothing. For a compressed one it prints the branch's
// messages, writes the copy, closes *package and reopens it on the copy, and reads the copy's
// summary into `info`: 0. On failure it prints the error line, releases `info`, closes
// *package (set to null) and removes the private directory: -1 (the driver then closes the
// run log and returns -1).
int runDecompressionBranch(UpkInfo* info, FILE** package, RunLog* log,
                           const kchar* temporaryDirectory, const kchar* sourceFileName,
                           DecompressionState* state);
// Removes the private directory and everything in it; harmless when none was made. The
// driver calls it on every exit, after the package stream is closed.
void finishDecompression(DecompressionState* state);

#endif
