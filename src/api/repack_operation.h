// kestrune_repack's work: an unpacked tree rebuilt into a package, exactly as the tool's
// repack writes it (bulk data offsets moved unless kept, compressed when asked), without
// changing the current directory: the export files are read by names below the tree.
#ifndef KESTRUNE_API_REPACK_OPERATION_H
#define KESTRUNE_API_REPACK_OPERATION_H

#include <cstdint>
#include <string>

#include "api/operation_progress.h"
#include "text/text_format.h"

struct RepackRequest {
    KString directory;
    KString output;            // empty: the kept package name (else "<dir>.upk") beside the tree
    uint32_t method = 0;       // 0 uncompressed, 1 zlib, 2 LZO
    bool fast = false;
    bool wholeFile = false;
    int threads = 0;           // encoding threads; 0: the processors
    bool keepOffsets = false;
    OperationProgress progress;
};

struct RepackOutcome {
    KString output;
    bool backedUp = false;     // an existing package was kept as <output>.bak by this call
    uint64_t outputSize = 0;
    uint32_t exports = 0;
    uint32_t bulkDataMoved = 0;   // exports whose bulk data offsets were moved
    int sizeFile = 0;          // a SizeFileRetire; or -1: a whole-file output wrote its own
    int sizeFileError = 0;
};

// KESTRUNE_OK, or a status with the tool's words in `message` (nothing left behind).
int runRepackOperation(RepackRequest* request, RepackOutcome* outcome, std::string* message);

#endif
