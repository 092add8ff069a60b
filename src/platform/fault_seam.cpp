// Placeholder until this piece is written; every operation fails.
#include "platform/platform.h"
void setFaultPlan(uint64_t) {}
uint64_t faultCallsSoFar() { return 0; }
bool faultInjected() { return false; }
bool takeFault(FaultOperation) { return false; }
