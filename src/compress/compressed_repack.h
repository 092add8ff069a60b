// repack --compress: UPKrepack's work, with its run log on the standard output and its
// messages, but the package's bytes go through the compressing output on their way to the
// temporary file, so no uncompressed copy of the package is ever written. The result is byte
// for byte what compressing the plain repack gives. A whole-file form also gets
// "<output>.uncompressed_size", moved into place after the package.
#ifndef KESTRUNE_COMPRESSED_REPACK_H
#define KESTRUNE_COMPRESSED_REPACK_H

#include "compress/compressed_output.h"
#include "interface/call_frame.h"
#include "platform/platform.h"
#include "repack/repack_driver.h"

// The arguments as UPKrepack's (outputPath null: sourceDir + ".upk"; the run log off, on the
// standard output, or the file logPath). With moveBulkData the bulk data offsets follow
// their payloads, as in the tool's plain repack (tool_repack.h). 0, or -1 (the error line is
// in the run log).
int repackCompressed(const kchar* sourceDir, const kchar* outputPath, unsigned char logSwitch,
                     const kchar* logPath, const CompressSettings& settings,
                     bool moveBulkData = true);

// The same in a frame the caller began (its run log), with the driver's options
// (repack_driver.h: whether the bulk data offsets move, the directory kept, a stop); the
// package info file is bounded as above whatever they say.
int repackCompressedIn(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath,
                       const CompressSettings& settings, const RepackOptions& options);

#endif
