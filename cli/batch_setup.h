// What the unpack, repack and verify commands share before a batch runs: the inputs made
// absolute, the settings taken from the options, the tool's own log file, and the refusal
// of an item whose result would land where an earlier item's does.
#ifndef KESTRUNE_BATCH_SETUP_H
#define KESTRUNE_BATCH_SETUP_H

#include <cstdio>
#include <string>

#include "cli/batch.h"

// The input made absolute for the library; empty, with `refusal` set, when it cannot be
// handed to the library as it is.
KString libraryPath(const KString& input, std::string* refusal);

// Jobs (the option, else one per processor, never more than there are items), verbosity,
// and the live block when the standard error is a terminal and -v and -q are not given.
BatchSettings batchSettings(const Arguments& args, size_t itemCount);

// The processors shared between the packages that run side by side and the writers' pool
// of each: unless KESTRUNE_THREADS is set, the children get processors / jobs threads
// (at least 1, at most the library's own default). Called by batchSettings.
void shareProcessors(int jobs);

// Opens --log FILE for the batch (settings->logFile). 0, or -1 after an error message.
int openToolLog(const Arguments& args, BatchSettings* settings);
void closeToolLog(BatchSettings* settings);

// Refuses every item whose `target` key equals an earlier item's (the same destination
// directory or output package: two children would write into one another's files).
void refuseSharedTargets(std::vector<BatchItem>& items, const std::vector<KString>& targets);

// A private directory inside the system temporary directory that the children take as
// theirs (a compressed package's expanded copy goes there), removed with everything in it
// when the command ends: nothing stays behind even when a child is stopped half-way.
struct ChildTemporary {
    KString path;
    ChildTemporary() = default;
    ChildTemporary(const ChildTemporary&) = delete;
    ChildTemporary& operator=(const ChildTemporary&) = delete;
    ~ChildTemporary();
};
// 0, or -1 when none can be made (the children then use the system's own).
int makeChildTemporary(ChildTemporary* temporary);

// Makes a directory and the levels above it that are missing. 0, or -1 with errno saying
// why (ENOTDIR when a file is in the way).
int makeDirectories(const KString& path);

#endif
