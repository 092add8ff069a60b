// The worker pool: every slot handed over is worked on exactly once and is done when the
// caller's wait returns, however slots and workers meet; slots can be handed over again
// once finished; stopping with work still queued returns, the slots taken finished.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "workers/worker_pool.h"

namespace {

struct Tally {
    std::vector<uint32_t> timesWorked;   // per slot, counted by the workers
    std::vector<uint32_t> value;         // written by the worker, read by the caller
    std::vector<uint64_t> round;         // set by the caller before it hands the slot over
    std::atomic<uint32_t> highestWorker{0};
};

void countWork(void* context, uint32_t slot, uint32_t worker) {
    Tally* t = static_cast<Tally*>(context);
    ++t->timesWorked[slot];
    t->value[slot] = uint32_t(t->round[slot] * 3 + 1);
    uint32_t seen = t->highestWorker.load();
    while (worker > seen && !t->highestWorker.compare_exchange_weak(seen, worker)) {
    }
}

TEST(WorkerPool, EverySlotWorkedOnceAndDoneWhenWaitedFor) {
    for (const uint32_t threads : {1u, 3u, 8u}) {
        constexpr uint32_t kSlots = 16;
        constexpr uint64_t kRounds = 5000;
        Tally t;
        t.timesWorked.assign(kSlots, 0);
        t.value.assign(kSlots, 0);
        t.round.assign(kSlots, 0);
        WorkerPool pool;
        ASSERT_EQ(startPool(&pool, threads, kSlots, countWork, &t), threads);
        // Slots in a ring, the oldest waited for before it is handed over again, as the
        // unpack's window uses them.
        for (uint64_t n = 0; n < kRounds; ++n) {
            const uint32_t slot = uint32_t(n % kSlots);
            if (n >= kSlots) {
                waitForSlot(&pool, slot);
                ASSERT_EQ(t.value[slot], uint32_t(t.round[slot] * 3 + 1)) << n;
            }
            t.round[slot] = n;
            submitSlot(&pool, slot);
        }
        for (uint32_t slot = 0; slot < kSlots; ++slot) waitForSlot(&pool, slot);
        stopPool(&pool);
        uint64_t total = 0;
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            EXPECT_TRUE(slotDone(&pool, slot));
            total += t.timesWorked[slot];
        }
        EXPECT_EQ(total, kRounds) << threads << " threads";
        EXPECT_LT(t.highestWorker.load(), threads);
    }
}

void slowWork(void* context, uint32_t slot, uint32_t) {
    std::atomic<uint32_t>* done = static_cast<std::atomic<uint32_t>*>(context);
    volatile uint32_t spin = 0;
    for (int i = 0; i < 20000; ++i) spin = spin + 1;
    (void)slot;
    ++*done;
}

TEST(WorkerPool, StopsWithSlotsStillQueued) {
    std::atomic<uint32_t> done{0};
    WorkerPool pool;
    ASSERT_EQ(startPool(&pool, 2, 64, slowWork, &done), 2u);
    for (uint32_t slot = 0; slot < 64; ++slot) submitSlot(&pool, slot);
    stopPool(&pool);
    EXPECT_LE(done.load(), 64u);
    stopPool(&pool);   // harmless again
}

}  // namespace
