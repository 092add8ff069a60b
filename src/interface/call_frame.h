// The frame shared by UPKunpack and UPKrepack: save the caller's current directory, choose
// the run log, print the first line. The drivers finish the frame on their own exits.
#ifndef KESTRUNE_CALL_FRAME_H
#define KESTRUNE_CALL_FRAME_H

#include "interface/run_log.h"

constexpr size_t kSavedDirectoryChars = 256;

struct CallFrame {
    kchar savedDirectory[kSavedDirectoryChars] = {};
    RunLog log;
    // Whether the drivers read packages in title layouts too (UpkInfo::titleLayouts): the
    // tool's entries set it; the exported functions leave it off.
    bool titleLayouts = false;
};

// 0 when the call may go on. -1 when the log file cannot be opened (nothing printed,
// nothing done) or when the current directory does not fit its 256 characters (an error
// line is printed and the run log closed).
int beginCall(CallFrame* frame, unsigned char logSwitch, const kchar* logPath,
              const kchar* firstLine);
// Makes the saved directory current again (successful exits only).
void restoreDirectory(const CallFrame* frame);

#endif
