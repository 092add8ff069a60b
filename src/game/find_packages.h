// find over many packages: each searched (package_find.h) on the worker threads, with at
// most a window of packages' results (their matches) held (ordered_jobs.h), and handed on
// in the packages' order on the calling thread.
#ifndef KESTRUNE_GAME_FIND_PACKAGES_H
#define KESTRUNE_GAME_FIND_PACKAGES_H

#include <cstddef>

#include "game/package_find.h"

// Hands on the result of package `index` (its matches, or the status and why it was not
// searched), valid during the call only: true to go on, false to stop.
typedef bool (*FoundDeliver)(void* context, size_t index, const PackageFindResult& result);

// The threads a search of `packages` packages uses for a request of `threads` (0: one per
// processor): never more than the packages, nor than the workers' limit.
unsigned findThreads(unsigned threads, size_t packages);

// Searches packages[0] to packages[count - 1] (UTF-8 paths) on findThreads(threads, count)
// threads. False when deliver stopped it.
bool findInPackages(const FindRequest& request, const char* const* packages, size_t count,
                    unsigned threads, FoundDeliver deliver, void* context);

#endif
