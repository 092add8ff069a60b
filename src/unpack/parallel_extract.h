// Writing every export of an unpack with a pool of writer threads. The calling thread reads
// the package and makes every decision in table order, as extractExport does one export at a
// time (names, fallbacks, the directories made, the names remembered, the run-log lines);
// the workers only create, write and close the export files. The run log, the tree and the
// names taken are those of the one-by-one unpack, on success and on failure.
#ifndef KESTRUNE_PARALLEL_EXTRACT_H
#define KESTRUNE_PARALLEL_EXTRACT_H

#include <cstdint>
#include <cstdio>

#include "interface/run_log.h"
#include "package/upk_info.h"
#include "unpack/export_extract.h"

// Exports in flight at once, and the bytes of their data held: whichever limit comes first
// (exports above 64 KiB are not held: their writers copy them in pieces).
constexpr uint32_t kWindowExports = 2048;
constexpr size_t kWindowBytes = 8u << 20;

// Writes exports 1 to exportCount after beginExtraction, with up to `threads` writers (one by
// one with extractExport when no thread can be started). Every worker is joined before it
// returns. 0, or -1 after the error line of the first export that failed (files of later
// exports may have been written).
int extractExportsInParallel(const UpkInfo* info, FILE* package, RunLog* log,
                             const kchar* destination, ExportExtraction* state,
                             uint32_t threads);

#endif
