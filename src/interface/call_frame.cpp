// The frame of UPKunpack and UPKrepack: the caller's current directory is saved first, then
// the run log is chosen (a log path relative to the caller's directory is opened before
// anything changes it) and the first line printed. A current directory that does not fit
// its 256 characters cannot be restored later, so such a call is refused instead of run.
#include "interface/call_frame.h"

#include <cerrno>

int beginCall(CallFrame* frame, unsigned char logSwitch, const kchar* logPath,
              const kchar* firstLine) {
    const bool saved = currentDirectory(frame->savedDirectory, kSavedDirectoryChars) == 0;
    const bool tooLong = !saved && errno == ERANGE;
    if (openRunLog(&frame->log, logSwitch, logPath) != 0) return -1;
    logPrint(&frame->log, KT("%s"), firstLine);
    if (!saved) {
        logPrint(&frame->log, tooLong ? KT("!!!!! ERROR !!!!!:Current directory too long\n")
                                      : KT("!!!!! ERROR !!!!!:Can't get the current directory\n"));
        closeRunLog(&frame->log);
        return -1;
    }
    return 0;
}

void restoreDirectory(const CallFrame* frame) { changeDirectory(frame->savedDirectory); }
