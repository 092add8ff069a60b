// Whether a process still runs, to tell a temporary file that its writer still fills from
// one a killed run left behind. Asked of the system, never guessed from a file's age.
#ifndef KESTRUNE_PROCESS_CHECK_H
#define KESTRUNE_PROCESS_CHECK_H

#include <cstdint>

// This process's id.
uint32_t currentProcessId();
// False only when the system says that no process of that id exists; a process that
// exists but is not ours to look at counts as running.
bool processIsRunning(uint32_t processId);

#endif
