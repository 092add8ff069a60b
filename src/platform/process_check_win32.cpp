// Process checks on Windows: a process that has ended but whose handle someone still holds
// is found by OpenProcess, so its state is asked as well.
#include "platform/process_check.h"

#include <windows.h>

uint32_t currentProcessId() { return uint32_t(GetCurrentProcessId()); }

bool processIsRunning(uint32_t processId) {
    if (processId == 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 DWORD(processId));
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
