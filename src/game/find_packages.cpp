// find over many packages, see find_packages.h. Each slot of the window has its result
// record, whose room (texts, the path being built) serves every package done in that slot.
// At most `threads` packages are open at once; the others in the window are their matches.
#include "game/find_packages.h"

#include <memory>
#include <thread>
#include <vector>

#include "game/ordered_jobs.h"
#include "workers/thread_count.h"

namespace {

struct FindRun {
    const FindRequest* request;
    const char* const* packages;
    std::vector<PackageFindResult> slots;
    FoundDeliver deliver;
    void* context;
};

void searchOne(void* context, size_t job, uint32_t slot) {
    FindRun* run = static_cast<FindRun*>(context);
    findInPackage(run->packages[job], *run->request, &run->slots[slot]);
}

bool handOn(void* context, size_t job, uint32_t slot) {
    FindRun* run = static_cast<FindRun*>(context);
    return run->deliver(run->context, job, run->slots[slot]);
}

}  // namespace

unsigned findThreads(unsigned threads, size_t packages) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > kMostThreads) threads = kMostThreads;
    if (packages < threads) threads = packages ? unsigned(packages) : 1u;
    return threads;
}

bool findInPackages(const FindRequest& request, const char* const* packages, size_t count,
                    unsigned threads, FoundDeliver deliver, void* context) {
    const uint32_t used = findThreads(threads, count);
    // A held result is only a package's matches (its tables are let go when its search
    // ends), so far more packages may wait to be handed on than the threads search at once:
    // one slow package (a large one whose tables lie in compressed chunks) then does not
    // leave the other threads without work. Measured over 2,000 packages on 8 threads: a
    // third less time than with orderedWindow's two per thread.
    const uint32_t window = orderedWindow(used) * 8;
    FindRun run{&request, packages, std::vector<PackageFindResult>(window), deliver, context};
    return runOrderedJobs(count, used, window, searchOne, handOn, &run);
}
