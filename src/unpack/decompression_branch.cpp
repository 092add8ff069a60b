// Placeholder until this piece is written: no package is treated as compressed.
#include "unpack/decompression_branch.h"
int runDecompressionBranch(UpkInfo*, FILE**, RunLog*, const kchar*, const kchar*, DecompressionState*) { return 0; }
void finishDecompression(DecompressionState*) {}
