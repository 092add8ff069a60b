// A directory tree that appears whole or not at all: it is built inside a private staging
// folder beside its destination (same parent, so on the same file system) and moved onto
// the destination in one rename once everything in it is written. A failure or an
// interrupt removes the staging folder and the levels above the destination that were made
// for it, so that nothing new remains.
//
// An existing destination is never changed: a directory that holds anything (or a file of
// that name) is refused before any work; an empty directory is taken as free and replaced
// by the finished tree.
#ifndef KESTRUNE_STAGED_DIRECTORY_H
#define KESTRUNE_STAGED_DIRECTORY_H

#include <vector>

#include "text/text_format.h"

enum StageStatus {
    kStageReady,        // the staging folder is made (begin) / the tree is in place (commit)
    kStageTaken,        // the destination exists and is not an empty directory
    kStageNoParent,     // a level above the destination cannot be made (errno kept)
    kStageNoFolder,     // the staging folder cannot be made (errno kept)
    kStageMoveFailed    // the finished tree cannot be moved onto the destination (errno kept)
};

struct StagedDirectory {
    KString destination;               // where the tree goes; '\\' or '/' between levels
    KString folder;                    // the staging folder while it exists, else empty
    std::vector<KString> madeLevels;   // levels above the destination made for it, outermost first
    int error = 0;                     // errno of the last failure
};

// Checks the destination, makes the levels above it that are missing and a private staging
// folder in its parent ("kestrune-XXXXXX"). On any status but kStageReady nothing made here
// remains.
StageStatus beginStaging(const KString& destination, StagedDirectory* stage);

// Moves `built` (the finished tree, inside the staging folder; the folder itself only where
// its private permissions do not matter) onto the destination and removes the staging
// folder. On any status but
// kStageReady the staging folder and the levels made for it are removed, and the
// destination is as it was.
StageStatus commitStaging(StagedDirectory* stage, const KString& built);

// Removes the staging folder with everything in it and the levels made for it that are
// empty. Harmless when nothing is staged, and when called again.
void abandonStaging(StagedDirectory* stage);

#endif
