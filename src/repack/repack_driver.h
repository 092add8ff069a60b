#ifndef KESTRUNE_REPACK_DRIVER_H
#define KESTRUNE_REPACK_DRIVER_H

#include <cstdint>
#include <cstdio>

#include "interface/call_frame.h"
#include "package/upk_info.h"
#include "repack/block_writer.h"

// UPKrepack's work after the frame began. Finishes the frame on every exit; 0 or -1.
int runRepack(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath);

// An output put between the repack's writer and the temporary file (repack --compress).
// begin: once every export is placed (info holds the final tables, `size` is the package's
// size), with the open temporary file; gives the output the writer then uses. end: after the
// last byte, before the file is closed. committed (may be null): after the package was moved
// into place, with the caller's directory current. Each gives 0, or -1 to fail the repack
// ("Can't write OutPutFile").
struct RepackOutputHooks {
    int (*begin)(void* context, const UpkInfo* info, uint64_t size, FILE* file,
                 PackageOutput* output);
    int (*end)(void* context);
    int (*committed)(void* context);
    void* context;
};
// runRepack with the hooks (null: runRepack itself).
int runRepackThrough(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath,
                     const RepackOutputHooks* hooks);

// What the tool's repack does beyond UPKrepack's: with moveBulkData every export's bulk data
// offsets follow their payloads (bulk_data_pass.h), and the run log says so, after the last
// "PackingFile" line: a line for each offset moved, "BulkDataOffset(n):at P F -> T", one
// for each header left as it was, "!!Warning:Bulk data header left as it was(n):at P
// offset F", and "Bulk data offsets moved:M in E exports".
// With boundDataStart the export data must start within the package info file or the
// header (dataStartWithinHeader), else "Export data start past the package info file".
// With stayInCallerDirectory the current directory is never changed: the export files are
// found and read by their names joined below sourceDir (the public API's repack, which may
// run on several threads at once); without it sourceDir is made current while they are, as
// UPKrepack does. stop, when set, is asked on the calling thread before each export file is
// packed (done: the exports packed so far) and once more when all are; true stops the
// repack, which then fails as any failure does (the temporary file removed, nothing moved
// into place) and sets *stopped (when given).
struct RepackOptions {
    bool moveBulkData = false;
    bool boundDataStart = false;
    bool stayInCallerDirectory = false;
    bool (*stop)(void* context, uint32_t done, uint32_t total) = nullptr;
    void* stopContext = nullptr;
    bool* stopped = nullptr;
};
// runRepackThrough with the options (null: runRepackThrough itself).
int runRepackWith(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath,
                  const RepackOutputHooks* hooks, const RepackOptions* options);

#endif
