// Ctrl-C and termination requests: the tool notes them, stops its children, removes its
// temporary files and exits with status 130, instead of dying with work half undone. A
// closed output pipe does not end the tool either (Linux: SIGPIPE is ignored).
#ifndef KESTRUNE_INTERRUPT_H
#define KESTRUNE_INTERRUPT_H

void installInterruptHandler();
bool interruptRequested();
// In a forked child: the default handling again.
void resetInterruptHandler();

constexpr int kInterruptedStatus = 130;

#endif
