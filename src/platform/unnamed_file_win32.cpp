// Windows has no file without a name: every call says so, and the caller writes a named
// temporary (which a later run removes when its process is gone, see output_commit.cpp).
#include "platform/unnamed_file.h"

#include <cerrno>

FILE* openUnnamedFile(const kchar*, kchar* handle, size_t room) {
    if (room) handle[0] = 0;
    errno = ENOTSUP;
    return nullptr;
}

bool isUnnamedFile(const kchar*) { return false; }

int nameUnnamedFile(const kchar*, const kchar*, bool) {
    errno = EINVAL;
    return -1;
}

int dropUnnamedFile(const kchar*) {
    errno = EINVAL;
    return -1;
}

void setUnnamedFilesEnabled(bool) {}
