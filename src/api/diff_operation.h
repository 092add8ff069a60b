// The diff as an operation: two packages of any kind read through their uncompressed forms,
// compared (patch/package_diff.h), the names an unpack gives the exports that differ
// planned, and, when asked, the mod that turns OLD into NEW written into a folder as a
// whole (a staging folder beside it, moved into place once complete). Nothing printed.
#ifndef KESTRUNE_API_DIFF_OPERATION_H
#define KESTRUNE_API_DIFF_OPERATION_H

#include <string>

#include "api/diff_side.h"
#include "api/operation_progress.h"
#include "patch/package_diff.h"
#include "text/text_format.h"

struct DiffRequest {
    KString oldPath;
    KString newPath;
    std::string oldLabel;         // the paths as the caller gave them, for messages
    std::string newLabel;
    bool extract = false;
    KString extractDirectory;
    std::string extractLabel;
};

struct DiffRun {
    DiffSide oldSide;
    DiffSide newSide;
    PackageDiff diff;
    bool extracted = false;       // the mod folder is in place
    size_t extractedExports = 0;
};

// KESTRUNE_OK with `run` filled, or a kestrune_status with `message` saying why: a failure
// of one package or of the mod folder as "<its label>: <why>", of the comparison itself as
// the plain reason. On any failure, cancelling included, nothing the call made remains.
int runDiff(const DiffRequest& request, OperationProgress* progress, DiffRun* run,
            std::string* message);

#endif
