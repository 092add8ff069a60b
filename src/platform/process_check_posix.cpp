// Process checks on POSIX: kill with signal 0 asks for the process without touching it.
#include "platform/process_check.h"

#include <cerrno>

#include <signal.h>
#include <unistd.h>

uint32_t currentProcessId() { return uint32_t(getpid()); }

bool processIsRunning(uint32_t processId) {
    if (processId == 0 || processId > 0x7FFFFFFFu) return false;
    if (kill(pid_t(processId), 0) == 0) return true;
    return errno != ESRCH;
}
