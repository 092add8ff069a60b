// kestrune_decompress's work: a compressed package of any kind written as its uncompressed
// form, exactly as the tool's decompress writes it: under a temporary name beside the
// output, checked as every command checks what it reads, then moved into place (an existing
// output kept as <output>.bak).
#ifndef KESTRUNE_API_DECOMPRESS_OPERATION_H
#define KESTRUNE_API_DECOMPRESS_OPERATION_H

#include <cstdint>
#include <string>

#include "api/operation_progress.h"
#include "decompress/package_kind.h"
#include "text/text_format.h"

struct DecompressRequest {
    KString input;
    KString output;            // empty: "<stem>.uncompressed<ext>" beside the input
    OperationProgress progress;
};

struct DecompressOutcome {
    KString output;
    bool written = false;      // false: not compressed, nothing written
    bool backedUp = false;
    PackageKind kind;
    uint64_t outputSize = 0;
    int sizeFile = 0;          // a SizeFileRetire
    int sizeFileError = 0;
    bool inputSizeFile = false;   // a whole-file input with a size file beside it
};

// KESTRUNE_OK, or a status with the tool's words in `message` (nothing left behind).
int runDecompress(DecompressRequest* request, DecompressOutcome* outcome, std::string* message);

#endif
