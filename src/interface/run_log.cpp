// Placeholder until this piece is written; every operation fails.
#include "interface/run_log.h"
int openRunLog(RunLog*, unsigned char, const kchar*) { return -1; }
void logPrintList(RunLog*, const kchar*, std::initializer_list<FormatArg>) {}
int closeRunLog(RunLog*) { return 0; }
