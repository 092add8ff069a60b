// kestrune_unpack's work: one package unpacked into a tree of one file per export, the
// package info file that repacking needs and the package's own file name, exactly as the
// tool's unpack writes it. The tree is built in a staging folder beside its destination and
// moved there when complete; nothing is written through the current directory.
#ifndef KESTRUNE_API_UNPACK_OPERATION_H
#define KESTRUNE_API_UNPACK_OPERATION_H

#include <cstdint>
#include <string>

#include "api/operation_progress.h"
#include "text/text_format.h"

struct UnpackRequest {
    KString input;
    KString dest;              // empty: beside the package
    bool hasDest = false;
    bool detailLogs = false;
    OperationProgress progress;
};

struct UnpackOutcome {
    KString directory;         // the tree, the platform's separators
    uint32_t exportsWritten = 0;
    uint32_t fallbackNames = 0;
};

// KESTRUNE_OK, or a status with the tool's words in `message` (nothing left behind).
int runUnpackOperation(UnpackRequest* request, UnpackOutcome* outcome, std::string* message);

#endif
