// The default pool size comes from measuring the 20,000-export unpack at 1 to 15 threads
// on 15 processors. Linux (tmpfs): 1 thread 0.40 s, 4 threads 0.17 s, 8 threads 0.10-0.13 s,
// 11 and 14 threads slower than 8 again; ext4 alike (8 threads 0.19 s against 0.92 s). Past
// 8 the writers only take processor time from the deciding thread, which keeps one
// processor for itself. Windows under Wine: every file call is a round trip to one server
// process, which serves the calls one at a time, so more writers only wait for it (2
// writers 1.04 x, 4 writers 1.15 x the time of one).
#include "workers/thread_count.h"

#include <thread>

#include "platform/platform.h"

namespace {

#ifdef _WIN32
constexpr uint32_t kDefaultThreads = 1;
#else
constexpr uint32_t kDefaultThreads = 8;
#endif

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
    const uint32_t room = processors > 1 ? processors - 1 : 1;   // one for the deciding thread
    return room < kDefaultThreads ? room : kDefaultThreads;
}
