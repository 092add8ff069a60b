// KESTRUNE_THREADS for the length of a test's calls.
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {

// Sets KESTRUNE_THREADS in the process environment when a ThreadSetting is made and removes it
// when that object ends, with null meaning removal on both systems.
void setThreads(const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA("KESTRUNE_THREADS", value);
#else
    if (value) setenv("KESTRUNE_THREADS", value, 1);
    else unsetenv("KESTRUNE_THREADS");
#endif
}

}  // namespace

ThreadSetting::ThreadSetting(const char* value) { setThreads(value); }

ThreadSetting::~ThreadSetting() { setThreads(nullptr); }
