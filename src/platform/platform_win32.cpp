// File operations on Windows: the C runtime's wide-name functions take the library's UTF-16
// texts as they are; the temporary directory comes from GetTempPathW. Calls that the fault
// seam counts ask takeFault first.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

// Longest name the functions below build themselves (search patterns, tree walks).
constexpr size_t kLongestName = 4096;

int failWith(int error) {
    errno = error;
    return -1;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// errno for the last error of a kernel call.
int errnoOfLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EACCES;
    }
}

// Copies `path` into `out` and appends `tail`; false when that does not fit.
bool joinName(wchar_t* out, size_t chars, const wchar_t* path, const wchar_t* separator,
              const wchar_t* tail) {
    const size_t a = std::wcslen(path), b = std::wcslen(separator), c = std::wcslen(tail);
    if (a + b + c + 1 > chars) return false;
    std::wmemcpy(out, path, a);
    std::wmemcpy(out + a, separator, b);
    std::wmemcpy(out + a + b, tail, c + 1);
    return true;
}

// Writes `value` in decimal at out[pos] (room for 10 digits); returns the position after it.
size_t appendDecimal(wchar_t* out, size_t pos, uint32_t value) {
    wchar_t digits[10];
    size_t n = 0;
    do {
        digits[n++] = wchar_t(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out[pos++] = digits[--n];
    return pos;
}

const wchar_t* separatorAfter(const wchar_t* path) {
    const size_t n = std::wcslen(path);
    return n == 0 || isSeparator(path[n - 1]) ? L"" : L"\\";
}

// Removes the contents of the directory whose name fills name[0..length) and then the
// directory itself; `name` has room for kLongestName characters. Junctions and symbolic
// links are removed as links, never entered.
int removeDirectoryTree(wchar_t* name, size_t length) {
    if (length + 3 > kLongestName) return failWith(ENAMETOOLONG);
    name[length] = L'\\';
    name[length + 1] = L'*';
    name[length + 2] = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(name, &found);
    int rc = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const wchar_t* entry = found.cFileName;
            if (std::wcscmp(entry, L".") == 0 || std::wcscmp(entry, L"..") == 0) continue;
            const size_t entryLength = std::wcslen(entry);
            if (length + 1 + entryLength + 1 > kLongestName) {
                rc = failWith(ENAMETOOLONG);
                continue;
            }
            std::wmemcpy(name + length + 1, entry, entryLength + 1);
            const DWORD attributes = found.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                if (removeDirectoryTree(name, length + 1 + entryLength) != 0) rc = -1;
            } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (takeFault(kFaultRemove) || _wrmdir(name) != 0) rc = -1;
            } else {
                if (takeFault(kFaultRemove) || _wremove(name) != 0) rc = -1;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    name[length] = 0;
    if (rc != 0) return -1;
    if (takeFault(kFaultRemove)) return -1;
    return _wrmdir(name) == 0 ? 0 : -1;
}

}  // namespace

FILE* openFile(const kchar* path, const char* mode) {
    if (takeFault(kFaultOpen)) return nullptr;
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    wchar_t wideMode[8];
    size_t i = 0;
    for (; mode[i] && i + 1 < sizeof wideMode / sizeof wideMode[0]; ++i)
        wideMode[i] = wchar_t(static_cast<unsigned char>(mode[i]));
    wideMode[i] = 0;
    return _wfopen(path, wideMode);
}

void prepareDirectReads(FILE*) {}

int writeWholeFile(const kchar* path, const void* data, size_t size, char* buffer,
                   size_t bufferSize) {
    FILE* f = openFile(path, "wb");
    if (!f) return -1;
    if (buffer && bufferSize) std::setvbuf(f, buffer, _IOFBF, bufferSize);
    const bool written = size == 0 || writeFile(data, size, f) == size;
    return closeFile(f) == 0 && written ? 0 : -2;
}

size_t readFileAt(FILE* f, void* buffer, size_t bytes, uint64_t offset) {
    if (takeFault(kFaultRead)) return 0;
    if (!f) return 0;
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (file == INVALID_HANDLE_VALUE) return 0;
    char* into = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        // A synchronous handle reads at the OVERLAPPED offset and waits for the data.
        OVERLAPPED at = {};
        const uint64_t position = offset + done;
        at.Offset = DWORD(position);
        at.OffsetHigh = DWORD(position >> 32);
        const size_t left = bytes - done;
        const DWORD piece = left > 0x40000000u ? 0x40000000u : DWORD(left);
        DWORD got = 0;
        if (!ReadFile(file, into + done, piece, &got, &at) || got == 0) break;
        done += got;
    }
    return done;
}

int seekFile(FILE* f, uint64_t offset) {
    if (!f) return failWith(EBADF);
    if (offset > uint64_t(INT64_MAX)) return failWith(EINVAL);
    return _fseeki64(f, int64_t(offset), SEEK_SET) == 0 ? 0 : -1;
}

int64_t tellFile(FILE* f) {
    if (!f) return failWith(EBADF);
    return _ftelli64(f);
}

int64_t sizeOfFile(FILE* f) {
    if (!f) return failWith(EBADF);
    const int64_t here = _ftelli64(f);
    if (here < 0 || _fseeki64(f, 0, SEEK_END) != 0) return -1;
    const int64_t end = _ftelli64(f);
    if (_fseeki64(f, here, SEEK_SET) != 0) return -1;
    return end;
}

bool isLinkPath(const kchar* path) {
    if (!path) return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int statPath(const kchar* path, PathStatus* status) {
    if (!path) return failWith(EINVAL);
    // The runtime's stat refuses a directory named with a trailing separator ("C:\dir\");
    // such a name is looked up without it and must then be a directory. Roots ("C:\", "\")
    // keep theirs.
    size_t length = std::wcslen(path);
    size_t keep = length;
    while (keep > 0 && isSeparator(path[keep - 1])) --keep;
    const bool trailing = keep < length;
    const bool root = keep == 0 || (keep == 2 && path[1] == L':');
    struct _stat64 st;
    int rc;
    if (trailing && !root) {
        if (keep + 1 > kLongestName) return failWith(ENAMETOOLONG);
        wchar_t trimmed[kLongestName];
        std::wmemcpy(trimmed, path, keep);
        trimmed[keep] = 0;
        rc = _wstat64(trimmed, &st);
        if (rc == 0 && !(st.st_mode & _S_IFDIR)) return failWith(ENOTDIR);
    } else {
        rc = _wstat64(path, &st);
    }
    if (rc != 0) return -1;
    if (status) {
        status->size = uint64_t(st.st_size);
        status->isDirectory = (st.st_mode & _S_IFDIR) != 0;
    }
    return 0;
}

int makeDirectory(const kchar* path) {
    if (takeFault(kFaultMakeDirectory)) return -1;
    if (!path) return failWith(EINVAL);
    return _wmkdir(path) == 0 ? 0 : -1;
}

int removeDirectory(const kchar* path) {
    if (takeFault(kFaultRemove)) return -1;
    if (!path) return failWith(EINVAL);
    return _wrmdir(path) == 0 ? 0 : -1;
}

int removeFile(const kchar* path) {
    if (takeFault(kFaultRemove)) return -1;
    if (!path) return failWith(EINVAL);
    return _wremove(path) == 0 ? 0 : -1;
}

int renameFile(const kchar* from, const kchar* to) {
    if (takeFault(kFaultRename)) return -1;
    if (!from || !to) return failWith(EINVAL);
    if (_wrename(from, to) == 0) return 0;
    // The runtime refuses an existing target but reports it as EACCES.
    const int error = errno;
    return failWith(GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES ? EEXIST : error);
}

int replaceFile(const kchar* from, const kchar* to) {
    if (takeFault(kFaultRename)) return -1;
    if (!from || !to) return failWith(EINVAL);
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
    return failWith(errnoOfLastError());
}

int currentDirectory(kchar* out, size_t chars) {
    if (!out || chars == 0) return failWith(ERANGE);
    out[0] = 0;
    const int room = chars > 32768 ? 32768 : int(chars);
    if (!_wgetcwd(out, room)) {
        out[0] = 0;
        return -1;  // ERANGE when it does not fit
    }
    return 0;
}

int changeDirectory(const kchar* path) {
    if (!path) return failWith(EINVAL);
    return _wchdir(path) == 0 ? 0 : -1;
}

int temporaryDirectory(kchar* out, size_t chars) {
    if (!out || chars == 0) return failWith(ERANGE);
    out[0] = 0;
    const DWORD room = chars > 32768 ? 32768 : DWORD(chars);
    const DWORD length = GetTempPathW(room, out);
    if (length == 0) return failWith(errnoOfLastError());
    if (length >= room) {  // the size it would need, terminator included
        out[0] = 0;
        return failWith(ERANGE);
    }
    if (!isSeparator(out[length - 1])) {
        if (length + 2 > room) {
            out[0] = 0;
            return failWith(ERANGE);
        }
        out[length] = L'\\';
        out[length + 1] = 0;
    }
    return 0;
}

int makePrivateDirectory(const kchar* parent, kchar* out, size_t chars) {
    if (!out || chars == 0) return failWith(ERANGE);
    out[0] = 0;
    if (takeFault(kFaultMakeDirectory)) return -1;
    if (!parent) return failWith(EINVAL);
    // A user's temporary directory is readable by that user only; a fresh level inside it
    // inherits that. The name only has to be new: process, a counter and the clock.
    static unsigned counter = 0;
    const wchar_t* separator = separatorAfter(parent);
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t level[64] = L"kestrune";
        size_t pos = 8;
        const uint32_t parts[3] = {uint32_t(_getpid()), ++counter, uint32_t(GetTickCount())};
        for (uint32_t part : parts) {
            level[pos++] = L'-';
            pos = appendDecimal(level, pos, part);
        }
        level[pos] = 0;
        if (!joinName(out, chars, parent, separator, level)) {
            out[0] = 0;
            return failWith(ERANGE);
        }
        if (_wmkdir(out) == 0) return 0;
        if (errno != EEXIST) break;
    }
    out[0] = 0;
    return -1;
}

int listDirectory(const kchar* path, DirectoryVisitor visit, void* context) {
    if (!path || !visit) return failWith(EINVAL);
    wchar_t pattern[kLongestName];
    if (!joinName(pattern, kLongestName, path, separatorAfter(path), L"*"))
        return failWith(ENAMETOOLONG);
    struct _wfinddata64_t found;
    const intptr_t search = _wfindfirst64(pattern, &found);
    if (search == -1) return -1;
    do {
        if (std::wcscmp(found.name, L".") == 0 || std::wcscmp(found.name, L"..") == 0) continue;
        visit(found.name, (found.attrib & _A_SUBDIR) != 0, context);
    } while (_wfindnext64(search, &found) == 0);
    _findclose(search);
    return 0;
}

int removeTree(const kchar* path) {
    if (!path) return failWith(EINVAL);
    size_t length = std::wcslen(path);
    while (length > 1 && isSeparator(path[length - 1])) --length;
    if (length + 1 > kLongestName) return failWith(ENAMETOOLONG);
    wchar_t* name = static_cast<wchar_t*>(std::malloc(kLongestName * sizeof(wchar_t)));
    if (!name) return failWith(ENOMEM);
    std::wmemcpy(name, path, length);
    name[length] = 0;
    int rc;
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        rc = failWith(ENOENT);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        rc = removeDirectoryTree(name, length);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        rc = takeFault(kFaultRemove) || _wrmdir(name) != 0 ? -1 : 0;
    } else {
        rc = takeFault(kFaultRemove) || _wremove(name) != 0 ? -1 : 0;
    }
    std::free(name);
    return rc;
}

bool environmentText(const char* name, char* out, size_t room) {
    // The process's environment, not the C runtime's copy made at its start: a setting made
    // with SetEnvironmentVariable is seen.
    if (!name || !out || room == 0 || room > 32767) return false;
    const DWORD length = GetEnvironmentVariableA(name, out, DWORD(room));
    return length > 0 && length < room;
}
