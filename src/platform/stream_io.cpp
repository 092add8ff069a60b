// Reading, writing and closing an open stream: the same C runtime calls on every system,
// each counted by the fault seam.
#include <cerrno>

#include "platform/platform.h"

int closeFile(FILE* f) {
    if (!f) {
        errno = EBADF;
        return -1;
    }
    if (takeFault(kFaultClose)) {
        std::fclose(f);  // the stream is gone all the same, as after a real failed close
        errno = EIO;
        return -1;
    }
    return std::fclose(f) == 0 ? 0 : -1;
}

size_t readFile(void* buffer, size_t bytes, FILE* f) {
    if (takeFault(kFaultRead)) return 0;
    if (!f || bytes == 0) return 0;
    return std::fread(buffer, 1, bytes, f);
}

size_t writeFile(const void* buffer, size_t bytes, FILE* f) {
    if (takeFault(kFaultWrite)) return 0;
    if (!f || bytes == 0) return 0;
    return std::fwrite(buffer, 1, bytes, f);
}
