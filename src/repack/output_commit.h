// The new package is written to a temporary file beside the output and moved onto the
// output only once it is complete, so the output path holds either the whole new package or
// what it held before. The old output becomes the backup at that moment; an existing backup
// is never replaced. A run killed half-way leaves nothing: on Linux the temporary file has
// no name until it is complete (unnamed_file.h); where it needs one, the next run removes
// the temporaries of processes that no longer exist.
#ifndef KESTRUNE_OUTPUT_COMMIT_H
#define KESTRUNE_OUTPUT_COMMIT_H

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

// Room for the output's directory part and the temporary file's name.
constexpr size_t kTemporaryOutputRoom = 300;

// Creates (mode "wb") a file in the output's directory: one without a name where the system
// allows it (tempPath then holds its handle, which the platform's file calls take as a
// path), else one of a name that did not exist, ".kestrune-<pid>-<n>.tmp": short, so that
// it fits wherever the output's own name fits (unless that name is shorter still). First
// removes the temporaries in that directory whose process has ended. Gives the name in
// tempPath; the stream, or null when none can be created. The caller closes the stream,
// then commits the file, or removes it with removeFile(tempPath).
FILE* createTemporaryOutput(const kchar* outputPath, kchar* tempPath, size_t room);
// Renames the file at the output path to the backup path (refused when a backup exists,
// and nothing happens when there is no output yet), then moves the temporary file onto the
// output path. 0, or -1 when the move fails: the temporary file is removed and a backup made
// here is moved back, so the output holds what it held before.
int commitOutput(const kchar* tempPath, const kchar* outputPath, const kchar* backupPath);

#endif
