// The run log of one call. A message is formatted into a stack buffer (the heap only for a
// text too long for it), narrowed to 8 bits and written with one write to the stream; the
// stream's own buffer collects the lines, so nothing is flushed per line. A log file gets
// a large buffer because an unpack writes a line for every export.
#include "interface/run_log.h"

#include <cstdlib>

namespace {

constexpr size_t kShortMessage = 512;
constexpr size_t kLogFileBuffer = 64 * 1024;

void writeMessage(RunLog* log, const kchar* text, size_t length, char* narrow) {
    narrowForOutput(text, length, narrow);
    if (log->sink) {
        log->sink(log->sinkContext, narrow, length);
        return;
    }
    writeFile(narrow, length, log->stream);  // a failed write is ignored: the call goes on
}

}  // namespace

int openRunLog(RunLog* log, unsigned char logSwitch, const kchar* logPath) {
    log->stream = nullptr;
    log->ownsStream = false;
    if (logSwitch == 0) return 0;
    if (!logPath) {
        log->stream = stdout;
        return 0;
    }
    FILE* f = openFile(logPath, "w");
    if (!f) return -1;
    // Some C runtimes take the size only with a buffer of the caller's own.
    log->buffer = static_cast<char*>(std::malloc(kLogFileBuffer));
    if (log->buffer) std::setvbuf(f, log->buffer, _IOFBF, kLogFileBuffer);
    log->stream = f;
    log->ownsStream = true;
    return 0;
}

void logPrintList(RunLog* log, const kchar* format, std::initializer_list<FormatArg> args) {
    if (!log || (!log->stream && !log->sink)) return;
    kchar text[kShortMessage];
    const size_t length = formatTextList(text, kShortMessage, format, args);
    if (length < kShortMessage) {
        char narrow[kShortMessage];
        writeMessage(log, text, length, narrow);
        return;
    }
    // A long message: one block for the wide text and its 8-bit form.
    void* block = std::malloc((length + 1) * (sizeof(kchar) + 1));
    if (!block) {
        // No memory: the part that fits the stack buffer is better than nothing.
        char narrow[kShortMessage];
        writeMessage(log, text, kShortMessage - 1, narrow);
        return;
    }
    kchar* wide = static_cast<kchar*>(block);
    formatTextList(wide, length + 1, format, args);
    writeMessage(log, wide, length, reinterpret_cast<char*>(wide + length + 1));
    std::free(block);
}

int closeRunLog(RunLog* log) {
    if (!log || !log->stream) return 0;
    if (log->ownsStream)
        closeFile(log->stream);
    else
        std::fflush(log->stream);  // the standard output stays open
    std::free(log->buffer);
    log->buffer = nullptr;
    log->stream = nullptr;
    log->ownsStream = false;
    return 0;
}
