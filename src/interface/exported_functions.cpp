// Placeholder until this piece is written; every operation fails.
#include "interface/call_frame.h"
#include "repack/repack_driver.h"
#include "unpack/unpack_driver.h"
extern "C" {
KESTRUNE_API int KESTRUNE_CALL UPKunpack(const kchar* p, const kchar* d, unsigned char s, const kchar* l, unsigned char dl) {
    CallFrame frame;
    if (beginCall(&frame, s, l, KT("UPKUnpacking...\n")) != 0) return -1;
    return runUnpack(&frame, p, d, dl != 0);
}
KESTRUNE_API int KESTRUNE_CALL UPKrepack(const kchar* s, const kchar* o, unsigned char sw, const kchar* l) {
    CallFrame frame;
    if (beginCall(&frame, sw, l, KT("UPKRepacking...\n")) != 0) return -1;
    return runRepack(&frame, s, o);
}
KESTRUNE_API const kchar* KESTRUNE_CALL PrintVer(void) {
    static const kchar kVersion[] = KT("Version 1.2.2beta (28.08.2012)");
    return kVersion;
}
}
