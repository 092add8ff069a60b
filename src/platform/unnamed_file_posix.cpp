// Unnamed files on Linux, see unnamed_file.h. open(O_TMPFILE) makes an inode in the
// directory with no entry; a second descriptor of it is kept here, so that the caller may
// close its stream and still have the file named afterwards by linking /proc/self/fd/<n>.
// Both descriptors are close-on-exec: a child started meanwhile never holds the file.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // O_TMPFILE, AT_EMPTY_PATH
#endif
#include "platform/unnamed_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/path_text.h"

namespace {

constexpr int kMostUnnamedFiles = 64;
constexpr char kHandlePrefix[] = "/proc/self/fd/";

// A kept descriptor and the buffer its handle text was written into. A handle is known by
// both: once a file is named or dropped its descriptor number is free for the next file,
// and a late call with the old text (a second removeFile after a failed commit, say) must
// not reach that next file.
struct Kept {
    int fd;                 // 0 marks a free slot
    const kchar* handle;
};

std::mutex gLock;
Kept gKept[kMostUnnamedFiles];
bool gEnabled = true;

// The descriptor a handle text names, when it is one of ours; else -1. Caller holds gLock.
int keptDescriptor(const kchar* handle) {
    if (!handle) return -1;
    char text[64];
    size_t i = 0;
    for (; handle[i] && i + 1 < sizeof text; ++i) {
        if (handle[i] > 0x7E) return -1;
        text[i] = char(handle[i]);
    }
    if (handle[i]) return -1;
    text[i] = 0;
    const size_t prefix = sizeof kHandlePrefix - 1;
    if (std::strncmp(text, kHandlePrefix, prefix) != 0 || text[prefix] == 0) return -1;
    int fd = 0;
    for (const char* p = text + prefix; *p; ++p) {
        if (*p < '0' || *p > '9' || fd > 100000000) return -1;
        fd = fd * 10 + (*p - '0');
    }
    for (int k = 0; k < kMostUnnamedFiles; ++k)
        if (gKept[k].fd == fd && fd > 0 && gKept[k].handle == handle) return fd;
    return -1;
}

void forget(int fd) {
    for (int k = 0; k < kMostUnnamedFiles; ++k)
        if (gKept[k].fd == fd) gKept[k] = Kept{0, nullptr};
    close(fd);
}

// Makes `target` a name of the kept file. 0, or -1 with errno set.
int linkKept(int fd, const char* target) {
    char source[40];
    std::snprintf(source, sizeof source, "%s%d", kHandlePrefix, fd);
    if (linkat(AT_FDCWD, source, AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    // No /proc: the descriptor itself (allowed to privileged processes only).
    return linkat(fd, "", AT_FDCWD, target, AT_EMPTY_PATH);
}

}  // namespace

FILE* openUnnamedFile(const kchar* directory, kchar* handle, size_t room) {
    if (room) handle[0] = 0;
    if (takeFault(kFaultOpen)) return nullptr;
    if (!gEnabled) {
        errno = ENOTSUP;
        return nullptr;
    }
    char dir[kNarrowPathBytes];
    if (!directory || directory[0] == 0) {
        std::strcpy(dir, ".");
    } else if (!narrowPath(directory, dir, sizeof dir)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    const int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::lock_guard<std::mutex> hold(gLock);
    int slot = -1;
    for (int k = 0; k < kMostUnnamedFiles && slot < 0; ++k)
        if (gKept[k].fd == 0) slot = k;
    const int kept = slot < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%s%d", kHandlePrefix, kept);
    FILE* f = nullptr;
    if (kept >= 0 && length > 0 && size_t(length) < room && access(text, F_OK) == 0)
        f = fdopen(fd, "wb");
    if (!f) {
        const int saved = errno;
        if (kept >= 0) close(kept);
        close(fd);
        errno = saved ? saved : ENOTSUP;
        return nullptr;
    }
    gKept[slot] = Kept{kept, handle};
    for (int i = 0; i <= length; ++i) handle[i] = kchar(text[i]);
    return f;
}

bool isUnnamedFile(const kchar* path) {
    std::lock_guard<std::mutex> hold(gLock);
    return keptDescriptor(path) >= 0;
}

int nameUnnamedFile(const kchar* handle, const kchar* path, bool replace) {
    std::lock_guard<std::mutex> hold(gLock);
    const int fd = keptDescriptor(handle);
    if (fd < 0) {
        errno = EINVAL;
        return -1;
    }
    char target[kNarrowPathBytes];
    if (!path || !narrowPath(path, target, sizeof target)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (linkKept(fd, target) == 0) {
        forget(fd);
        return 0;
    }
    if (errno != EEXIST || !replace) return -1;

    // The target exists: a complete file is linked beside it under a temporary name, then
    // renamed onto it in one step. If the process dies between the two, the temporary name
    // carries its process id, so a later run removes it.
    const size_t length = std::strlen(target);
    size_t directory = length;
    while (directory > 0 && target[directory - 1] != '/') --directory;
    char sibling[kNarrowPathBytes];
    for (unsigned n = 0; n < 16; ++n) {
        const int made = std::snprintf(sibling, sizeof sibling, "%.*s.kestrune-%x-l%u.tmp",
                                       int(directory), target, unsigned(getpid()), n);
        if (made < 0 || size_t(made) >= sizeof sibling) {
            errno = ENAMETOOLONG;
            return -1;
        }
        if (linkKept(fd, sibling) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (rename(sibling, target) != 0) {
            const int saved = errno;
            unlink(sibling);
            errno = saved;
            return -1;
        }
        forget(fd);
        return 0;
    }
    errno = EEXIST;
    return -1;
}

int dropUnnamedFile(const kchar* handle) {
    std::lock_guard<std::mutex> hold(gLock);
    const int fd = keptDescriptor(handle);
    if (fd < 0) {
        errno = EINVAL;
        return -1;
    }
    forget(fd);
    return 0;
}

void setUnnamedFilesEnabled(bool enabled) {
    std::lock_guard<std::mutex> hold(gLock);
    gEnabled = enabled;
}
