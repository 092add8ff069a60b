// The tool's repack: see tool_repack.h.
#include "repack/tool_repack.h"

#include "interface/call_frame.h"
#include "repack/repack_driver.h"

// Begins the frame, sets the options and hands both to runRepackWith, which finishes the frame on
// every exit. When the frame cannot begin, it returns -1 before touching any export.
int repackMovingOffsets(const kchar* sourceDir, const kchar* outputPath, unsigned char logSwitch,
                        const kchar* logPath, bool keepOffsets) {
    CallFrame frame;
    if (beginCall(&frame, logSwitch, logPath, KT("UPKRepacking...\n")) != 0) return -1;
    frame.titleLayouts = true;
    RepackOptions options;
    options.moveBulkData = !keepOffsets;
    options.boundDataStart = true;
    return runRepackWith(&frame, sourceDir, outputPath, nullptr, &options);
}
