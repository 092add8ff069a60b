// A fixed set of worker threads that run one function on numbered slots. The caller owns
// the slots (what is to be done in each, and the memory it needs), hands slots over one at
// a time, and takes each back once slotDone says the work on it is finished; the unpack's
// writers and the repack's readers ahead of the writer both work this way. Every thread is
// joined by stopPool (and by the destructor), so nothing of the pool outlives the call that
// made it.
#ifndef KESTRUNE_WORKER_POOL_H
#define KESTRUNE_WORKER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Does the work of `slot` on the worker numbered `worker` (0 to threads - 1).
typedef void (*SlotWork)(void* context, uint32_t slot, uint32_t worker);

struct WorkerPool {
    std::vector<std::thread> threads;
    SlotWork work = nullptr;
    void* context = nullptr;
    uint32_t slotCount = 0;

    // The slots handed over, in order: the n-th (from 0) at queue[n % slotCount]. Workers
    // take them in that order; at most slotCount are handed over and not yet finished.
    std::unique_ptr<uint32_t[]> queue;
    std::atomic<uint64_t> submitted{0};
    std::atomic<uint64_t> taken{0};
    std::unique_ptr<std::atomic<uint8_t>[]> finished;   // per slot: 1 once its work is done

    // Sleeping, for a worker without work and for the caller waiting for a slot.
    std::mutex lock;
    std::condition_variable workArrived;
    std::condition_variable workFinished;
    std::atomic<uint32_t> sleepingWorkers{0};
    std::atomic<uint32_t> awaited{UINT32_MAX};   // the slot the caller sleeps for
    std::atomic<bool> stopping{false};

    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();
};

// Starts up to `threads` workers for `slotCount` slots. Returns how many were started: 0
// when none could be (no memory, no threads), and the caller then works alone.
uint32_t startPool(WorkerPool* pool, uint32_t threads, uint32_t slotCount, SlotWork work,
                   void* context);
// Hands a slot to the workers: one that is not handed over already (not since it was last
// finished), with fewer than slotCount slots handed over and not finished. A sleeping worker
// is woken for it, unless `wake` is false: a caller handing over many slots at once then
// wakes them all with wakeWorkers after the last (one wake-up call each, not one a slot).
void submitSlot(WorkerPool* pool, uint32_t slot, bool wake = true);
void wakeWorkers(WorkerPool* pool);
// Waits until the work on a slot handed over is done.
void waitForSlot(WorkerPool* pool, uint32_t slot);
// Does the work of the next slot handed over that no worker has taken, on the calling
// thread as worker `worker` (one numbered past the pool's own, for work that keeps
// something per worker). False when no slot waits to be taken.
bool workOnSlot(WorkerPool* pool, uint32_t worker);
// Whether the work on a slot handed over is done, without waiting.
bool slotDone(const WorkerPool* pool, uint32_t slot);
// Lets the workers finish the slots they hold, drops those not yet taken, joins every
// thread. Harmless on a pool never started or already stopped.
void stopPool(WorkerPool* pool);

#endif
