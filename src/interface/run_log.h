// The run log of one call: absent (switch off), the standard output (no path), or a log
// file opened in text mode ("w"). Messages are wide templates formatted by text_format and
// written as 8-bit text through a buffered stream; nothing is flushed per line.
#ifndef KESTRUNE_RUN_LOG_H
#define KESTRUNE_RUN_LOG_H

#include <cstdio>

#include "text/text_format.h"

struct RunLog {
    FILE* stream = nullptr;   // null: absent
    bool ownsStream = false;  // a log file that this call opened
    char* buffer = nullptr;   // the log file's stream buffer, freed at the close
    // Instead of a stream: each message's 8-bit text handed to sink(sinkContext, ...), for
    // a caller that reads the log itself (the public API's operations, which print nothing).
    void (*sink)(void* context, const char* text, size_t length) = nullptr;
    void* sinkContext = nullptr;
};

// 0, or -1 when a log file was asked for and cannot be opened (nothing is printed then).
int openRunLog(RunLog* log, unsigned char logSwitch, const kchar* logPath);
void logPrintList(RunLog* log, const kchar* format, std::initializer_list<FormatArg> args);
template <typename... A>
void logPrint(RunLog* log, const kchar* format, A... args) {
    logPrintList(log, format, {FormatArg(args)...});
}
// Always 0. Closes a log file that the call opened; the standard output is only flushed.
int closeRunLog(RunLog* log);

#endif
