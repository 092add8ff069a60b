// Placeholder until this piece is written; every operation fails.
#include "package/summary.h"
int64_t readSummary(UpkInfo*, FILE*) { return -1; }
int writeSummary(const UpkInfo*, FILE*) { return -1; }
uint64_t summarySize(const UpkInfo*) { return 0; }
