// Interrupt handling, see interrupt.h.
#include "cli/interrupt.h"

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD) {
    gInterrupted = 1;
    return TRUE;   // the tool ends on its own once the children have stopped
}
#else
void onSignal(int) { gInterrupted = 1; }
#endif

}  // namespace

void installInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a waiting poll() returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A reader of the tool's output that goes away (| head) must not end the tool before
    // it has stopped its children and removed its temporary files.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool interruptRequested() { return gInterrupted != 0; }

void resetInterruptHandler() {
#ifndef _WIN32
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
#endif
}
