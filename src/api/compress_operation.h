// kestrune_compress's work: one package written compressed, in chunks or as one whole-file
// stream, exactly as the tool's compress writes it. A compressed input is expanded first
// and its uncompressed form compressed.
#ifndef KESTRUNE_API_COMPRESS_OPERATION_H
#define KESTRUNE_API_COMPRESS_OPERATION_H

#include <cstdint>
#include <string>

#include "api/operation_progress.h"
#include "text/text_format.h"

struct CompressRequest {
    KString input;
    KString output;            // empty: "<stem>.compressed<ext>" beside the input
    uint32_t method = 0;       // 1 zlib, 2 LZO; 0: the codec of the package's title layout
    bool fast = false;
    bool wholeFile = false;
    int threads = 0;           // 0: the processors
    OperationProgress progress;
};

struct CompressOutcome {
    KString output;
    bool backedUp = false;     // an existing output was kept as <output>.bak by this call
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint32_t chunkCount = 0;
    uint32_t method = 0;
    bool fromUncompressedForm = false;
    int sizeFile = 0;          // a SizeFileRetire; or -1: a whole-file output wrote its own
    int sizeFileError = 0;
};

// KESTRUNE_OK, or a status with the tool's words in `message` (nothing left behind).
int runCompress(CompressRequest* request, CompressOutcome* outcome, std::string* message);

#endif
