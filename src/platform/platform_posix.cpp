// File operations on a system that names files in UTF-8 (Linux): every name is converted
// from UTF-16 with '\\' read as a separator (path_text.h) into a stack buffer, then handed
// to the POSIX call. Calls that the fault seam counts ask takeFault first.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <stdio_ext.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/path_text.h"
#include "platform/unnamed_file.h"

// Turns UTF-16 names into UTF-8 in a stack buffer and makes the POSIX call with them, reporting
// failure through the return value and usually errno. Where an operation is counted, takeFault is
// asked before the name is converted, so a call with an unusable name still counts. Removing,
// renaming and replacing branch off for names that isUnnamedFile recognises, before any
// conversion. Positions pass between 64-bit integers and off_t by plain casts, which is why the
// build insists on an 8-byte off_t.
static_assert(sizeof(off_t) == 8, "64-bit file positions are needed");

namespace {

// A file name converted for the system; `ok` false (errno ENAMETOOLONG) when it is too long.
struct NarrowName {
    char text[kNarrowPathBytes];
    bool ok;
    // Test `ok` before using `text`: after a null or too long path the buffer holds no finished,
    // terminated name.
    explicit NarrowName(const kchar* path) {
        ok = path != nullptr && narrowPath(path, text, sizeof text);
        if (!ok) errno = path ? ENAMETOOLONG : EINVAL;
    }
};

int failWith(int error) {
    errno = error;
    return -1;
}

// Removes what `name` designates inside the open directory `parent`, without following
// symbolic links: a directory's entries first, then the directory itself.
int removeEntry(int parent, const char* name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (takeFault(kFaultRemove)) return -1;
        return unlinkat(parent, name, 0);
    }
    // O_NOFOLLOW repeats the check made by the stat: if the name has become a symbolic link since,
    // the open fails instead of entering its target.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // A successful fdopendir hands the descriptor to `dir`, and closedir then closes it; after
        // a failure it is still ours to close.
        close(fd);
        return -1;
    }
    int rc = 0;
    while (dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        // A failed entry does not stop the loop, so as much as possible is removed; the directory
        // itself is then kept and -1 returned.
        if (removeEntry(dirfd(dir), n) != 0) rc = -1;
    }
    const int saved = errno;
    closedir(dir);
    errno = saved;
    if (rc != 0) return -1;
    if (takeFault(kFaultRemove)) return -1;
    return unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

FILE* openFile(const kchar* path, const char* mode) {
    if (takeFault(kFaultOpen)) return nullptr;
    NarrowName name(path);
    if (!name.ok || !mode) return nullptr;
    return std::fopen(name.text, mode);
}

void prepareDirectReads(FILE* f) {
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
}

namespace {

// Every byte to the descriptor, short writes and interruptions taken in stride.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

int writeWholeFile(const kchar* path, const void* data, size_t size, char*, size_t) {
    if (takeFault(kFaultOpen)) return -1;
    NarrowName name(path);
    if (!name.ok) return -1;
    const int fd = ::open(name.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // Empty data skips takeFault as well as the write, which keeps the count at one open and one
    // close.
    const bool written =
        size == 0 || (!takeFault(kFaultWrite) && writeAll(fd, static_cast<const char*>(data), size));
    // Asked even after a failed write, and before the real close, which happens regardless: a
    // planned close failure changes the result but leaks no descriptor.
    const bool closeFaulted = takeFault(kFaultClose);
    const bool closed = ::close(fd) == 0 && !closeFaulted;
    return written && closed ? 0 : -2;
}

// pread takes its position as an argument and leaves the shared one alone, which is what lets
// threads share the stream. The loop goes on after short reads, so fewer than `bytes` means end of
// file or an error. The fault is asked once, outside the loop, however many system reads follow.
size_t readFileAt(FILE* f, void* buffer, size_t bytes, uint64_t offset) {
    if (takeFault(kFaultRead)) return 0;
    if (!f || offset > uint64_t(INT64_MAX)) return 0;
    const int fd = fileno(f);
    char* into = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd, into + done, bytes - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

int seekFile(FILE* f, uint64_t offset) {
    if (!f) return failWith(EBADF);
    // A larger offset would turn negative when cast to off_t.
    if (offset > uint64_t(INT64_MAX)) return failWith(EINVAL);
    return fseeko(f, off_t(offset), SEEK_SET) == 0 ? 0 : -1;
}

int64_t tellFile(FILE* f) {
    if (!f) return failWith(EBADF);
    return int64_t(ftello(f));
}

int64_t sizeOfFile(FILE* f) {
    if (!f) return failWith(EBADF);
    // A regular file with no writes waiting in the stream: its size as the system has it.
    // Seeking to the end and back would make glibc fill its buffer at the end and then
    // read the bytes under the position again.
    struct stat st;
    if (!__fwriting(f) && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode))
        return int64_t(st.st_size);
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(f);
    if (fseeko(f, here, SEEK_SET) != 0) return -1;
    return int64_t(end);
}

int statPath(const kchar* path, PathStatus* status) {
    NarrowName name(path);
    struct stat st;
    // stat follows symbolic links, so a link to a directory is reported as a directory here,
    // unlike in listDirectory. A null `status` just asks whether the name exists.
    if (!name.ok || stat(name.text, &st) != 0) return -1;
    if (status) {
        status->size = uint64_t(st.st_size);
        status->isDirectory = S_ISDIR(st.st_mode);
    }
    return 0;
}

bool isLinkPath(const kchar* path) {
    NarrowName name(path);
    struct stat st;
    return name.ok && lstat(name.text, &st) == 0 && S_ISLNK(st.st_mode);
}

int makeDirectory(const kchar* path) {
    if (takeFault(kFaultMakeDirectory)) return -1;
    NarrowName name(path);
    if (!name.ok) return -1;
    return mkdir(name.text, 0777) == 0 ? 0 : -1;
}

int removeDirectory(const kchar* path) {
    if (takeFault(kFaultRemove)) return -1;
    NarrowName name(path);
    if (!name.ok) return -1;
    return rmdir(name.text) == 0 ? 0 : -1;
}

int removeFile(const kchar* path) {
    if (takeFault(kFaultRemove)) return -1;
    // Follows the fault check, so removing either kind of file is counted here.
    if (isUnnamedFile(path)) return dropUnnamedFile(path);
    NarrowName name(path);
    if (!name.ok) return -1;
    return unlink(name.text) == 0 ? 0 : -1;
}

int renameFile(const kchar* from, const kchar* to) {
    if (takeFault(kFaultRename)) return -1;
    if (isUnnamedFile(from)) return nameUnnamedFile(from, to, false);
    NarrowName source(from);
    if (!source.ok) return -1;
    NarrowName target(to);
    if (!target.ok) return -1;
    if (renameat2(AT_FDCWD, source.text, AT_FDCWD, target.text, RENAME_NOREPLACE) == 0) return 0;
    // These three errors mean that the no-replace flag is not supported; others, such as EEXIST
    // for a taken target, are the real answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // The file system cannot refuse the target in the rename itself: a hard link is made
    // only when the target is free, then the old name goes.
    if (link(source.text, target.text) == 0) {
        if (unlink(source.text) == 0) return 0;
        const int saved = errno;
        // The old name could not be removed, so the new link is taken back and the file keeps one
        // name; errno is saved because this unlink may change it.
        unlink(target.text);
        return failWith(saved);
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return -1;
    // Nor hard links: check, then rename (not atomic, the best such a file system allows).
    struct stat st;
    // lstat also finds a symbolic link whose target is missing, so such a name counts as taken.
    if (lstat(target.text, &st) == 0) return failWith(EEXIST);
    return rename(source.text, target.text) == 0 ? 0 : -1;
}

int replaceFile(const kchar* from, const kchar* to) {
    if (takeFault(kFaultRename)) return -1;
    if (isUnnamedFile(from)) return nameUnnamedFile(from, to, true);
    NarrowName source(from);
    if (!source.ok) return -1;
    NarrowName target(to);
    if (!target.ok) return -1;
    return rename(source.text, target.text) == 0 ? 0 : -1;
}

int currentDirectory(kchar* out, size_t chars) {
    char narrow[kNarrowPathBytes];
    if (!out || chars == 0) return failWith(ERANGE);
    out[0] = 0;
    if (!getcwd(narrow, sizeof narrow)) return -1;
    if (!widenPath(narrow, out, chars)) {
        out[0] = 0;
        return failWith(ERANGE);
    }
    return 0;
}

int changeDirectory(const kchar* path) {
    NarrowName name(path);
    if (!name.ok) return -1;
    return chdir(name.text) == 0 ? 0 : -1;
}

int temporaryDirectory(kchar* out, size_t chars) {
    if (!out || chars == 0) return failWith(ERANGE);
    out[0] = 0;
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    const size_t length = std::strlen(dir);
    // Room for a separator and the terminator. `length` is at least 1, as an empty TMPDIR was
    // replaced by /tmp, so narrow[end - 1] below is valid.
    if (length + 2 > kNarrowPathBytes) return failWith(ERANGE);
    char narrow[kNarrowPathBytes];
    std::memcpy(narrow, dir, length);
    size_t end = length;
    if (narrow[end - 1] != '/') narrow[end++] = '/';
    narrow[end] = 0;
    if (!widenPath(narrow, out, chars)) {
        out[0] = 0;
        return failWith(ERANGE);
    }
    return 0;
}

int makePrivateDirectory(const kchar* parent, kchar* out, size_t chars) {
    if (!out || chars == 0) return failWith(ERANGE);
    out[0] = 0;
    if (takeFault(kFaultMakeDirectory)) return -1;
    NarrowName base(parent);
    if (!base.ok) return -1;
    static const char kPattern[] = "kestrune-XXXXXX";
    const size_t baseLength = std::strlen(base.text);
    const bool needsSeparator = baseLength > 0 && base.text[baseLength - 1] != '/';
    // sizeof kPattern is 16, its terminator included, so the whole template must fit the converted
    // name's own buffer, where mkdtemp fills in the X's.
    if (baseLength + needsSeparator + sizeof kPattern > sizeof base.text)
        return failWith(ENAMETOOLONG);
    char* name = base.text + baseLength + needsSeparator;
    if (needsSeparator) name[-1] = '/';
    std::memcpy(name, kPattern, sizeof kPattern);
    if (!mkdtemp(base.text)) return -1;  // mode 0700
    // The full name: the parent as given, a separator if it has none, the new level.
    const size_t parentLength = textLength(parent);
    const size_t nameLength = std::strlen(name);  // ASCII: one code unit per byte
    // For the parent "/tmp" this is 4 + 1 + 15 + 1 = 21 characters. When they do not fit, the new
    // directory is removed, since the caller would never learn its name.
    if (parentLength + needsSeparator + nameLength + 1 > chars) {
        rmdir(base.text);
        return failWith(ERANGE);
    }
    for (size_t i = 0; i < parentLength; ++i) out[i] = parent[i];
    size_t pos = parentLength;
    if (needsSeparator) out[pos++] = '/';
    for (size_t i = 0; i < nameLength; ++i) out[pos++] = kchar(name[i]);
    out[pos] = 0;
    return 0;
}

int listDirectory(const kchar* path, DirectoryVisitor visit, void* context) {
    NarrowName name(path);
    if (!name.ok || !visit) return -1;
    DIR* dir = opendir(name.text);
    if (!dir) return -1;
    kchar wide[1024];  // an entry's name is at most 255 bytes, so at most 255 code units
    while (dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems do not give the type in the entry, so it is looked up. Links are not
        // followed, matching d_type, which reports a link as a link and not as a directory.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDirectory = fstatat(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(st.st_mode);
        }
        // `wide` is reused for the next entry, so a visitor that keeps the name must copy it.
        if (widenPath(n, wide, sizeof wide / sizeof wide[0])) visit(wide, isDirectory, context);
    }
    closedir(dir);
    return 0;
}

int removeTree(const kchar* path) {
    NarrowName name(path);
    if (!name.ok) return -1;
    return removeEntry(AT_FDCWD, name.text);
}

bool environmentText(const char* name, char* out, size_t room) {
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value || !out) return false;
    const size_t length = std::strlen(value);
    // The terminator needs a place too: "abc" requires room for 4. A variable set to an empty text
    // still gives true.
    if (length >= room) return false;
    std::memcpy(out, value, length + 1);
    return true;
}
