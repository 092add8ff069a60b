// The ordered jobs: every job done once, results handed on in job order whatever thread did
// them, never more than the window held at once, and a stop that hands nothing more on.
#include "game/ordered_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct JobLog {
    std::vector<size_t> slotJob;          // per slot: the job last done into it
    std::vector<std::atomic<int>> done;   // per job: how often it was done
    std::vector<size_t> delivered;
    std::atomic<int> inFlight{0};
    int mostInFlight = 0;
    size_t stopAt = SIZE_MAX;
    explicit JobLog(size_t jobs, uint32_t window) : slotJob(window), done(jobs) {}
};

void work(void* context, size_t job, uint32_t slot) {
    JobLog* run = static_cast<JobLog*>(context);
    ++run->inFlight;
    // Later jobs finish first now and then, so that order has to be restored.
    if (job % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    run->slotJob[slot] = job;
    ++run->done[job];
}

bool deliver(void* context, size_t job, uint32_t slot) {
    JobLog* run = static_cast<JobLog*>(context);
    EXPECT_EQ(run->slotJob[slot], job);
    run->mostInFlight = std::max(run->mostInFlight, run->inFlight.load());
    --run->inFlight;
    run->delivered.push_back(job);
    return job != run->stopAt;
}

TEST(OrderedJobs, EveryJobOnceInOrderWithinTheWindow) {
    for (uint32_t threads : {1u, 2u, 5u}) {
        const uint32_t window = orderedWindow(threads);
        JobLog run(300, window);
        EXPECT_TRUE(runOrderedJobs(300, threads, window, work, deliver, &run));
        ASSERT_EQ(run.delivered.size(), 300u) << threads;
        for (size_t i = 0; i < 300; ++i) {
            EXPECT_EQ(run.delivered[i], i);
            EXPECT_EQ(run.done[i].load(), 1);
        }
        EXPECT_LE(run.mostInFlight, int(window));
    }
}

TEST(OrderedJobs, StopHandsNothingFurtherOn) {
    const uint32_t window = orderedWindow(4);
    JobLog run(100, window);
    run.stopAt = 10;
    EXPECT_FALSE(runOrderedJobs(100, 4, window, work, deliver, &run));
    ASSERT_EQ(run.delivered.size(), 11u);
    EXPECT_EQ(run.delivered.back(), 10u);
}

}  // namespace
