// The default pool size comes from measuring the 20,000-export unpack on 15 processors
// (tmpfs, interleaved against the 15-thread write floor, which took 0.065 s): 6 writers
// 0.112 s, 8 writers 0.096 s, 10 writers 0.086 s, 12 writers 0.077 s, 14 writers 0.093 s.
// Besides its writers an unpack runs a deciding thread and a naming thread, and the tool one
// more that reads the run log: past processors - 3 writers they only take processor time
// from those. The repack's readers were as fast with 4, 8 or 12 (its one writer is the
// limit). Windows under Wine: every file call is a round trip to one server process, which
// serves the calls one at a time, so more writers only wait for it (2 writers 1.04 x, 4
// writers 1.15 x the time of one).
#include "workers/thread_count.h"

#include <thread>

#include "platform/platform.h"

namespace {

#ifdef _WIN32
constexpr uint32_t kDefaultThreads = 1;
#else
constexpr uint32_t kDefaultThreads = 12;
#endif
// Threads of a call that are not in its pool, and of the tool beside it.
constexpr uint32_t kOtherThreads = 3;

}  // namespace

uint32_t parseThreadSetting(const char* text) {
    if (!text) return 0;
    uint32_t value = 0;
    size_t digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        value = value * 10 + uint32_t(text[digits] - '0');
        if (value > kMostThreads) return 0;
    }
    return digits > 0 && text[digits] == 0 ? value : 0;
}

uint32_t poolThreads() {
    char text[16];
    if (environmentText("KESTRUNE_THREADS", text, sizeof text)) {
        const uint32_t set = parseThreadSetting(text);
        if (set) return set;
    }
    const uint32_t processors = std::thread::hardware_concurrency();
    // Small machines keep one processor for the deciding thread only, up to 3 writers.
    const uint32_t small = processors > 4 ? 3 : processors > 1 ? processors - 1 : 1;
    const uint32_t large = processors > kOtherThreads ? processors - kOtherThreads : 1;
    const uint32_t room = large > small ? large : small;
    return room < kDefaultThreads ? room : kDefaultThreads;
}
