// A fixed set of worker threads that run one function on numbered slots. The caller owns
// the slots (what is to be done in each, and the memory it needs), hands a slot over with
// submitSlot, and takes it back in any order once slotDone says the work on it is finished;
// the unpack's writers and the repack's readers ahead of the writer both work this way.
// Every thread is joined by stopPool (and by the destructor), so nothing of the pool outlives
// the call that made it.
#ifndef KESTRUNE_WORKER_POOL_H
#define KESTRUNE_WORKER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Does the work of `slot` on the worker numbered `worker` (0 to threads - 1).
typedef void (*SlotWork)(void* context, uint32_t slot, uint32_t worker);

struct WorkerPool {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable workArrived;
    std::condition_variable workFinished;
    // Slots handed over and not yet taken by a worker: a ring of slotCount places, as a slot
    // is handed over at most once before it is finished.
    std::vector<uint32_t> queue;
    size_t queueStart = 0;
    std::atomic<size_t> queued{0};     // changed under the lock, read without it by a
                                       // worker that waits a moment before it sleeps
    std::vector<uint8_t> finished;     // per slot: 1 once its work is done
    uint32_t idleWorkers = 0;          // workers waiting for a slot
    uint32_t awaited = UINT32_MAX;     // the slot the caller waits for, if it waits
    std::atomic<bool> stopping{false};
    SlotWork work = nullptr;
    void* context = nullptr;

    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();
};

// Starts up to `threads` workers for `slotCount` slots. Returns how many were started: 0
// when none could be (no memory, no threads), and the caller then works alone.
uint32_t startPool(WorkerPool* pool, uint32_t threads, uint32_t slotCount, SlotWork work,
                   void* context);
// Hands the slot to the workers (a slot not handed over since it was last finished).
void submitSlot(WorkerPool* pool, uint32_t slot);
// Waits until the work on a slot handed over is done.
void waitForSlot(WorkerPool* pool, uint32_t slot);
// Whether the work on a slot handed over is done, without waiting.
bool slotDone(WorkerPool* pool, uint32_t slot);
// Lets the workers finish the slots they hold, drops those not yet taken, joins every
// thread. Harmless on a pool never started or already stopped.
void stopPool(WorkerPool* pool);

#endif
