// How many threads one call's pool has: KESTRUNE_THREADS when it holds a number from 1 to
// kMostThreads, else the default measured for this system, never more than the processors.
// 1 means no pool: the call works alone on the caller's thread.
#ifndef KESTRUNE_THREAD_COUNT_H
#define KESTRUNE_THREAD_COUNT_H

#include <cstdint>

constexpr uint32_t kMostThreads = 64;

uint32_t poolThreads();

// The number in a KESTRUNE_THREADS text: 1 to kMostThreads, else 0 (not a setting).
uint32_t parseThreadSetting(const char* text);

#endif
