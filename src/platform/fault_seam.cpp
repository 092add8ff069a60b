// Fault seam for tests: one process-wide count of the file calls that can fail (open, read,
// write, close, make-directory, rename, remove). When a plan is set, the call whose count
// equals the plan's number is told to fail; the platform functions then fail it the way
// the system would, with errno EIO. Calls are counted whether or not a plan is set, so a
// test can first measure how many calls an operation makes. The pool's writers count their
// calls too, so the count is shared by every thread: which call is the n-th then depends on
// how the threads met, and the set of calls does not.
#include <atomic>
#include <cerrno>

#include "platform/platform.h"

namespace {

std::atomic<uint64_t> gFailAt{0};  // 0: no failure planned
std::atomic<uint64_t> gCalls{0};
std::atomic<bool> gInjected{false};
std::atomic<int> gFaulted{kFaultOperationCount};

}  // namespace

void setFaultPlan(uint64_t failAt) {
    gFailAt = failAt;
    gCalls = 0;
    gInjected = false;
    gFaulted = kFaultOperationCount;
}

uint64_t faultCallsSoFar() { return gCalls; }

bool faultInjected() { return gInjected; }

FaultOperation faultedOperation() { return FaultOperation(gFaulted.load()); }

bool takeFault(FaultOperation op) {
    const uint64_t call = ++gCalls;
    const uint64_t failAt = gFailAt.load();
    if (failAt == 0 || call != failAt) return false;
    gInjected = true;
    gFaulted = op;
    errno = EIO;
    return true;
}
