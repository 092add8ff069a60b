// The pool's threads wait on one queue of slots; a finished slot is marked under the lock
// and announced to the caller, who waits only for the slot it needs next.
#include "workers/worker_pool.h"

#include <new>
#include <system_error>

namespace {

void runWorker(WorkerPool* pool, uint32_t worker) {
    std::unique_lock<std::mutex> held(pool->lock);
    for (;;) {
        pool->workArrived.wait(held, [pool] { return pool->stopping || pool->queued > 0; });
        if (pool->queued == 0) return;   // stopping, nothing left to take
        const uint32_t slot = pool->queue[pool->queueStart];
        pool->queueStart = (pool->queueStart + 1) % pool->queue.size();
        --pool->queued;
        held.unlock();
        pool->work(pool->context, slot, worker);
        held.lock();
        pool->finished[slot] = 1;
        pool->workFinished.notify_all();
    }
}

}  // namespace

WorkerPool::~WorkerPool() { stopPool(this); }

uint32_t startPool(WorkerPool* pool, uint32_t threads, uint32_t slotCount, SlotWork work,
                   void* context) {
    pool->work = work;
    pool->context = context;
    pool->stopping = false;
    try {
        pool->finished.assign(slotCount, 0);
        pool->queue.assign(slotCount, 0);
        pool->queueStart = 0;
        pool->queued = 0;
        pool->threads.reserve(threads);
        for (uint32_t i = 0; i < threads; ++i) pool->threads.emplace_back(runWorker, pool, i);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those started do the work.
    } catch (const std::bad_alloc&) {
    }
    if (pool->threads.empty()) pool->stopping = true;
    return uint32_t(pool->threads.size());
}

void submitSlot(WorkerPool* pool, uint32_t slot) {
    {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->finished[slot] = 0;
        pool->queue[(pool->queueStart + pool->queued) % pool->queue.size()] = slot;
        ++pool->queued;
    }
    pool->workArrived.notify_one();
}

void waitForSlot(WorkerPool* pool, uint32_t slot) {
    std::unique_lock<std::mutex> held(pool->lock);
    pool->workFinished.wait(held, [pool, slot] { return pool->finished[slot] != 0; });
}

void stopPool(WorkerPool* pool) {
    {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->stopping = true;
        pool->queued = 0;
    }
    pool->workArrived.notify_all();
    for (std::thread& t : pool->threads) t.join();
    pool->threads.clear();
}
