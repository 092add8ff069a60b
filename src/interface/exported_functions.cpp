// The three exported functions. Each working function runs the common frame (call_frame)
// and hands the rest of the call to its driver, which finishes the frame on every exit.
// Switches are one byte: 0 is false, any other value true.
#include "interface/call_frame.h"
#include "repack/repack_driver.h"
#include "unpack/unpack_driver.h"

extern "C" {

KESTRUNE_API int KESTRUNE_CALL UPKunpack(const kchar* packagePath, const kchar* destinationDir,
                                         unsigned char logSwitch, const kchar* logPath,
                                         unsigned char detailLogSwitch) {
    CallFrame frame;
    if (beginCall(&frame, logSwitch, logPath, KT("UPKUnpacking...\n")) != 0) return -1;
    return runUnpack(&frame, packagePath, destinationDir, detailLogSwitch != 0);
}

KESTRUNE_API int KESTRUNE_CALL UPKrepack(const kchar* sourceDir, const kchar* outputPath,
                                         unsigned char logSwitch, const kchar* logPath) {
    CallFrame frame;
    if (beginCall(&frame, logSwitch, logPath, KT("UPKRepacking...\n")) != 0) return -1;
    return runRepack(&frame, sourceDir, outputPath);
}

KESTRUNE_API const kchar* KESTRUNE_CALL PrintVer(void) {
    static const kchar kVersion[] = KT("Version 1.2.2beta (28.08.2012)");
    return kVersion;
}

}
