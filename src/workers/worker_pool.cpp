// The slots handed over form one sequence: the caller appends (submitted), the workers
// take from the front with a compare-and-swap (taken), and each finished slot is marked in
// its own flag. Nothing is locked while work flows. A thread that finds nothing to do looks
// again for a moment (slots come every few microseconds while the caller decides, and each
// sleep costs the other side a wake-up call), then sleeps; it is woken only when it sleeps.
// It looks on the processor for a bounded time and never yields it between looks: on a
// machine busy with other work each yield gives the processor away for a whole time slice,
// and a wait of 2,000 yields took seconds.
// A sleeper counts itself before its last look and the other side looks at the count after
// its change, both sequentially consistent, so no wake-up is lost.
#include "workers/worker_pool.h"

#include <chrono>
#include <new>
#include <system_error>

namespace {

// The processor's hint that a thread spins on a flag.
inline void spinPause() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// How long a thread without work looks again before it sleeps. Measured with find over
// 2,000 packages on 8 threads: a fifth less time than sleeping at once (a sleeping thread's
// processor is slow to wake), and as fast as the 2,000 yields were on an idle machine.
constexpr auto kLookTime = std::chrono::microseconds(200);

// Looks at `ready` for up to kLookTime: true as soon as it holds.
template <typename Ready>
bool lookAgain(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kLookTime;
    for (uint32_t i = 1;; ++i) {
        if (ready()) return true;
        spinPause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
    }
}

// Takes the next slot handed over, if any, into *slot.
bool takeSlot(WorkerPool* pool, uint32_t* slot) {
    uint64_t next = pool->taken.load();
    while (next < pool->submitted.load()) {
        if (pool->taken.compare_exchange_weak(next, next + 1)) {
            *slot = pool->queue[next % pool->slotCount];
            return true;
        }
    }
    return false;
}

bool workWaits(const WorkerPool* pool) {
    return pool->taken.load() < pool->submitted.load() || pool->stopping.load();
}

void finishSlot(WorkerPool* pool, uint32_t slot) {
    pool->finished[slot].store(1);
    if (pool->awaited.load() == slot) {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->workFinished.notify_one();
    }
}

void runWorker(WorkerPool* pool, uint32_t worker) {
    for (;;) {
        uint32_t slot;
        if (takeSlot(pool, &slot)) {
            pool->work(pool->context, slot, worker);
            finishSlot(pool, slot);
            continue;
        }
        if (pool->stopping.load()) return;
        if (lookAgain([pool] { return workWaits(pool); })) continue;
        std::unique_lock<std::mutex> held(pool->lock);
        ++pool->sleepingWorkers;
        pool->workArrived.wait(held, [pool] { return workWaits(pool); });
        --pool->sleepingWorkers;
    }
}

}  // namespace

WorkerPool::~WorkerPool() { stopPool(this); }

uint32_t startPool(WorkerPool* pool, uint32_t threads, uint32_t slotCount, SlotWork work,
                   void* context) {
    pool->work = work;
    pool->context = context;
    pool->slotCount = slotCount;
    pool->submitted = 0;
    pool->taken = 0;
    pool->stopping = false;
    pool->queue.reset(new (std::nothrow) uint32_t[slotCount]);
    pool->finished.reset(new (std::nothrow) std::atomic<uint8_t>[slotCount]);
    if (!pool->queue || !pool->finished || slotCount == 0) return 0;
    for (uint32_t i = 0; i < slotCount; ++i) pool->finished[i].store(0);
    try {
        pool->threads.reserve(threads);
        for (uint32_t i = 0; i < threads; ++i) pool->threads.emplace_back(runWorker, pool, i);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those started do the work.
    } catch (const std::bad_alloc&) {
    }
    return uint32_t(pool->threads.size());
}

void submitSlot(WorkerPool* pool, uint32_t slot, bool wake) {
    pool->finished[slot].store(0);
    const uint64_t n = pool->submitted.load();
    pool->queue[n % pool->slotCount] = slot;
    pool->submitted.store(n + 1);
    if (wake && pool->sleepingWorkers.load() > 0) {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->workArrived.notify_one();
    }
}

void wakeWorkers(WorkerPool* pool) {
    if (pool->sleepingWorkers.load() > 0) {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->workArrived.notify_all();
    }
}

bool workOnSlot(WorkerPool* pool, uint32_t worker) {
    uint32_t slot;
    if (!takeSlot(pool, &slot)) return false;
    pool->work(pool->context, slot, worker);
    finishSlot(pool, slot);
    return true;
}

bool slotDone(const WorkerPool* pool, uint32_t slot) { return pool->finished[slot].load() != 0; }

void waitForSlot(WorkerPool* pool, uint32_t slot) {
    if (lookAgain([pool, slot] { return slotDone(pool, slot); })) return;
    std::unique_lock<std::mutex> held(pool->lock);
    pool->awaited.store(slot);
    pool->workFinished.wait(held, [pool, slot] { return slotDone(pool, slot); });
    pool->awaited.store(UINT32_MAX);
}

void stopPool(WorkerPool* pool) {
    if (pool->threads.empty()) return;
    {
        std::lock_guard<std::mutex> held(pool->lock);
        // Slots not yet taken are dropped: the workers find none to take.
        pool->taken.store(pool->submitted.load());
        pool->stopping.store(true);
        pool->workArrived.notify_all();
    }
    for (std::thread& t : pool->threads) t.join();
    pool->threads.clear();
}
