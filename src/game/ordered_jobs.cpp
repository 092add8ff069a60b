// The pool's slots carry the job numbers beside them: slot s holds job jobs[s] while it is
// handed over. The caller submits the first `window` jobs, then for each job in order waits
// for its slot, hands the result on and submits the job `window` further on into it.
// The caller is one of the threads: while its next slot is not done it does the work of a
// slot no worker has taken, and it waits only when there is none.
#include "game/ordered_jobs.h"

#include <memory>
#include <new>

#include "workers/worker_pool.h"

namespace {

struct OrderedRun {
    OrderedWork work;
    void* context;
    std::unique_ptr<size_t[]> jobs;   // per slot: the job it holds
};

void runSlot(void* context, uint32_t slot, uint32_t) {
    OrderedRun* run = static_cast<OrderedRun*>(context);
    run->work(run->context, run->jobs[slot], slot);
}

bool runAlone(size_t count, OrderedWork work, OrderedDeliver deliver, void* context) {
    for (size_t job = 0; job < count; ++job) {
        work(context, job, 0);
        if (!deliver(context, job, 0)) return false;
    }
    return true;
}

}  // namespace

uint32_t orderedWindow(uint32_t threads) { return threads <= 1 ? 1 : threads * 2; }

bool runOrderedJobs(size_t count, uint32_t threads, uint32_t window, OrderedWork work,
                    OrderedDeliver deliver, void* context) {
    if (count == 0) return true;
    if (threads <= 1 || window <= 1 || count == 1) return runAlone(count, work, deliver, context);
    OrderedRun run{work, context, std::unique_ptr<size_t[]>(new (std::nothrow) size_t[window])};
    WorkerPool pool;
    const uint32_t workers = run.jobs ? startPool(&pool, threads - 1, window, runSlot, &run) : 0;
    if (workers == 0) return runAlone(count, work, deliver, context);
    size_t next = 0;
    for (; next < count && next < window; ++next) {
        run.jobs[next] = next;
        submitSlot(&pool, uint32_t(next), false);
    }
    wakeWorkers(&pool);
    for (size_t job = 0; job < count; ++job) {
        const uint32_t slot = uint32_t(job % window);
        while (!slotDone(&pool, slot) && workOnSlot(&pool, workers)) {
        }
        waitForSlot(&pool, slot);
        if (!deliver(context, job, slot)) {
            stopPool(&pool);
            return false;
        }
        if (next < count) {
            run.jobs[slot] = next++;
            submitSlot(&pool, slot);
        }
    }
    stopPool(&pool);
    return true;
}
