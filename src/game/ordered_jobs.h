// Work over many packages on several threads, with the results handed on in the packages'
// order from the calling thread: what the whole-game calls (find, the folder diff, the tree
// patch) share. Job n is done into slot n % window; the caller takes the slots back in job
// order, hands each result on, and reuses the slot for the job `window` further on. At most
// `window` results are held at once, so memory is bounded by the largest packages' work, not
// by the number of packages.
#ifndef KESTRUNE_GAME_ORDERED_JOBS_H
#define KESTRUNE_GAME_ORDERED_JOBS_H

#include <cstddef>
#include <cstdint>

// Does job `job` into slot `slot` (0 to window - 1); runs on a worker thread or on the
// caller's, which is one of the threads.
typedef void (*OrderedWork)(void* context, size_t job, uint32_t slot);
// Hands on the result of job `job`, held in slot `slot`, on the calling thread: true to go
// on, false to stop (the jobs not yet handed on are then dropped or waited for, and none is
// handed on).
typedef bool (*OrderedDeliver)(void* context, size_t job, uint32_t slot);

// The slots a call with `threads` threads uses: enough to keep every thread busy while the
// caller hands results on.
uint32_t orderedWindow(uint32_t threads);

// Runs jobs 0 to count - 1 on up to `threads` threads (1: on the calling thread alone) with
// `window` slots (orderedWindow), handing each result on in job order. Returns false when
// deliver stopped it. Every thread is joined before it returns.
bool runOrderedJobs(size_t count, uint32_t threads, uint32_t window, OrderedWork work,
                    OrderedDeliver deliver, void* context);

#endif
