// The chunk table of a chunk-compressed package, checked before anything is decoded: the
// table inside the file, each chunk's compressed bytes inside it, and the chunks following
// one another in the uncompressed form from their first offset on, far enough to hold the
// three tables the summary places there (the export data are checked in the expansion).
#ifndef KESTRUNE_CHUNK_CHECK_H
#define KESTRUNE_CHUNK_CHECK_H

#include <cstdio>

#include "check/check_finding.h"
#include "package/upk_info.h"

// `f` stands right behind the summary read into `info` (where the chunk table begins) and
// holds `fileSize` bytes. Loads the chunk table into `info` when it fits the file. Every fault
// adds a finding; true when none was found.
bool checkChunkTable(FILE* f, uint64_t fileSize, UpkInfo* info, CheckFindings* out);

#endif
