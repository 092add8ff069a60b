// Fault seam for tests: one process-wide count of the file calls that can fail (open, read,
// write, close, make-directory, rename, remove). When a plan is set, the call whose count
// equals the plan's number is told to fail; the platform functions then fail it the way
// the system would, with errno EIO. Calls are counted whether or not a plan is set, so a
// test can first measure how many calls an operation makes.
#include <cerrno>

#include "platform/platform.h"

namespace {

uint64_t gFailAt = 0;  // 0: no failure planned
uint64_t gCalls = 0;
bool gInjected = false;
FaultOperation gFaulted = kFaultOperationCount;

}  // namespace

void setFaultPlan(uint64_t failAt) {
    gFailAt = failAt;
    gCalls = 0;
    gInjected = false;
    gFaulted = kFaultOperationCount;
}

uint64_t faultCallsSoFar() { return gCalls; }

bool faultInjected() { return gInjected; }

FaultOperation faultedOperation() { return gFaulted; }

bool takeFault(FaultOperation op) {
    ++gCalls;
    if (gFailAt == 0 || gCalls != gFailAt) return false;
    gInjected = true;
    gFaulted = op;
    errno = EIO;
    return true;
}
