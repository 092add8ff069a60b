// The pool's threads wait on one queue of slots; a finished slot is marked under the lock.
// A thread is woken only when someone waits for it: an idle worker when a few slots have
// gathered (or the caller is about to wait), the caller when the slot it waits for is
// finished. A worker awake takes slot after slot until the queue is empty, and looks for
// more for a moment before it sleeps: slots come every few microseconds while the caller
// decides, and a sleeping worker costs the caller a wake-up call for each.
#include "workers/worker_pool.h"

#include <new>
#include <system_error>

namespace {

// Slots gathered before an idle worker is woken: waking costs about what writing a small
// file does, so a worker woken should find several.
constexpr size_t kWakeBatch = 4;
constexpr int kLookBeforeSleep = 2000;   // about 50 microseconds of looking

// Whether a slot arrives (or the pool stops) while the worker looks for a moment.
bool slotArrives(const WorkerPool* pool) {
    for (int i = 0; i < kLookBeforeSleep; ++i) {
        if (pool->queued.load(std::memory_order_relaxed) > 0 ||
            pool->stopping.load(std::memory_order_relaxed))
            return true;
        std::this_thread::yield();
    }
    return false;
}

void runWorker(WorkerPool* pool, uint32_t worker) {
    std::unique_lock<std::mutex> held(pool->lock);
    for (;;) {
        if (pool->queued == 0 && !pool->stopping) {
            held.unlock();
            slotArrives(pool);
            held.lock();
        }
        ++pool->idleWorkers;
        pool->workArrived.wait(held, [pool] { return pool->stopping || pool->queued > 0; });
        --pool->idleWorkers;
        if (pool->queued == 0) return;   // stopping, nothing left to take
        const uint32_t slot = pool->queue[pool->queueStart];
        pool->queueStart = (pool->queueStart + 1) % pool->queue.size();
        --pool->queued;
        held.unlock();
        pool->work(pool->context, slot, worker);
        held.lock();
        pool->finished[slot] = 1;
        if (pool->awaited == slot) pool->workFinished.notify_one();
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
    bool wake;
    {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->finished[slot] = 0;
        pool->queue[(pool->queueStart + pool->queued) % pool->queue.size()] = slot;
        ++pool->queued;
        wake = pool->idleWorkers > 0 && pool->queued >= kWakeBatch;
    }
    if (wake) pool->workArrived.notify_one();
}

void waitForSlot(WorkerPool* pool, uint32_t slot) {
    std::unique_lock<std::mutex> held(pool->lock);
    if (pool->finished[slot]) return;
    if (pool->queued > 0 && pool->idleWorkers > 0) pool->workArrived.notify_all();
    pool->awaited = slot;
    pool->workFinished.wait(held, [pool, slot] { return pool->finished[slot] != 0; });
    pool->awaited = UINT32_MAX;
}

bool slotDone(WorkerPool* pool, uint32_t slot) {
    std::lock_guard<std::mutex> held(pool->lock);
    return pool->finished[slot] != 0;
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
