// The tool's repack: UPKrepack's work and run log, with every export's bulk data offsets
// moved with their payloads unless `keepOffsets` (repack_driver.h, RepackOptions), and a
// package info file whose first export would start past its end refused. UPKrepack itself
// writes the export files verbatim.
#ifndef KESTRUNE_TOOL_REPACK_H
#define KESTRUNE_TOOL_REPACK_H

#include "platform/platform.h"

// The arguments and the result as UPKrepack's.
int repackMovingOffsets(const kchar* sourceDir, const kchar* outputPath, unsigned char logSwitch,
                        const kchar* logPath, bool keepOffsets = false);

#endif
