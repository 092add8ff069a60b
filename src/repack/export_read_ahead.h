// The export files read ahead of the writer (writeExports of package_writer.h runs it): a
// pool of readers opens, reads and closes the files in table order into a bounded window
// while the calling thread writes them, in order, as the one-by-one copy does. For outputs
// whose exports all come from files (the repack's).
#ifndef KESTRUNE_EXPORT_READ_AHEAD_H
#define KESTRUNE_EXPORT_READ_AHEAD_H

#include <cstdint>

#include "repack/export_copy.h"

// Files (or bytes) read ahead at most: whichever limit comes first.
constexpr uint32_t kReadAheadFiles = 512;
constexpr size_t kReadAheadBytes = size_t(16) << 20;

// As writeExports, with `threads` readers (files->name and files->opened set, no export
// from the package). Every reader is joined before it returns. Returns -4 when no reader could be started and nothing was
// done (the caller copies one by one).
constexpr int kReadAheadUnavailable = -4;
int writeExportsReadingAhead(BlockWriter* writer, const UpkInfo* info, const ExportPlan* plan,
                             const ExportFiles* files, uint32_t* failed, uint32_t threads);

#endif
