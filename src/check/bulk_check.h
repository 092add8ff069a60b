// Inline bulk data headers in the export data of an uncompressed package whose offsetInFile
// does not point at their payload, counted per export with the first one's position.
#ifndef KESTRUNE_BULK_CHECK_H
#define KESTRUNE_BULK_CHECK_H

#include <cstdio>

#include "check/check_finding.h"
#include "package/upk_info.h"

// Reads each export's data from `f` (`fileSize` bytes; exports outside it are skipped, as
// other findings name them) and adds one kFindBulkOffset finding for each export holding a
// header whose offset misses its payload. `headers` receives how many inline headers were
// found in all. The data are read in pieces of 1 MiB on the pool's threads (one piece each
// at a time), so memory stays bounded whatever the exports' sizes.
void checkBulkOffsets(FILE* f, uint64_t fileSize, const UpkInfo* info, uint64_t* headers,
                      CheckFindings* out);

#endif
