// Fault seam for tests: one process-wide count of the file calls that can fail (open, read,
// write, close, make-directory, rename, remove). When a plan is set, the call whose count
// equals the plan's number is told to fail; the platform functions then fail it the way
// the system would, with errno EIO. From the first plan set on (0 included) calls are
// counted whether or not a failure is planned, so a test can first measure how many calls
// an operation makes; a process that never sets a plan (the library in use) counts nothing,
// and its threads do not meet on the shared count. The pool's threads count their calls too:
// which call is the n-th then depends on how the threads met, and the set of calls does not.
#include <atomic>
#include <cerrno>

#include "platform/platform.h"

namespace {

std::atomic<bool> gArmed{false};   // a plan was set once: calls are counted
std::atomic<uint64_t> gFailAt{0};  // 0: no failure planned
std::atomic<uint64_t> gCalls{0};
std::atomic<bool> gInjected{false};
std::atomic<int> gFaulted{kFaultOperationCount};

}  // namespace

void setFaultPlan(uint64_t failAt) {
    gArmed = true;
    gFailAt = failAt;
    gCalls = 0;
    gInjected = false;
    gFaulted = kFaultOperationCount;
}

uint64_t faultCallsSoFar() { return gCalls; }

bool faultInjected() { return gInjected; }

FaultOperation faultedOperation() { return FaultOperation(gFaulted.load()); }

bool takeFault(FaultOperation op) {
    if (!gArmed.load(std::memory_order_relaxed)) return false;
    const uint64_t call = ++gCalls;
    const uint64_t failAt = gFailAt.load();
    if (failAt == 0 || call != failAt) return false;
    gInjected = true;
    gFaulted = op;
    errno = EIO;
    return true;
}
