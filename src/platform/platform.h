// The operating system, seen through the few file operations the library needs. Names are
// UTF-16 (kchar); either '\\' or '/' separates levels. Windows: the C runtime's wide file
// functions and GetTempPathW. Elsewhere: UTF-16 -> UTF-8 and '\\' -> '/' before every call.
// Nothing here depends on any other part of the library.
#ifndef KESTRUNE_PLATFORM_H
#define KESTRUNE_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kestrune.h"

#ifdef _WIN32
#define KT(s) L##s
#else
#define KT(s) u##s
#endif

// Length of a zero-terminated kchar text.
size_t textLength(const kchar* text);

// --- Files (stdio streams opened by wide name) -------------------------------------------
// mode is an ordinary stdio mode ("rb", "wb", "w"). Null on failure, errno set.
FILE* openFile(const kchar* path, const char* mode);
int closeFile(FILE* f);                                   // 0, or -1
size_t readFile(void* buffer, size_t bytes, FILE* f);     // bytes read
size_t writeFile(const void* buffer, size_t bytes, FILE* f);  // bytes written
// Readies a stream just opened for reading (before any other call on it) whose data are
// taken in large pieces, each read once: a piece goes straight into the caller's memory in
// one system read where the C runtime allows it (glibc), else through the stream's buffer
// (msvcrt would read the tail of each piece of an unbuffered stream byte by byte).
void prepareDirectReads(FILE* f);
// Creates (or empties) the file and writes `size` bytes to it: an unpack's whole work for
// one export. 0; -1 when the file cannot be created (errno set, nothing written); -2 when
// the data could not all be written or the file not closed. The data leave in one system
// write where the C runtime allows it (on Linux the file descriptor is written straight;
// msvcrt's stream is given `buffer` of `bufferSize` bytes, as unbuffered it would split
// the write into its even part and the last byte). Counted by the fault seam as one open,
// one write (none for no data) and one close.
int writeWholeFile(const kchar* path, const void* data, size_t size, char* buffer,
                   size_t bufferSize);
// Reads `bytes` at `offset` without moving the stream (which is not read through after
// that: its buffer does not see these reads). Threads may read one stream at once. Returns
// the bytes read; counted by the fault seam as one read.
size_t readFileAt(FILE* f, void* buffer, size_t bytes, uint64_t offset);
int seekFile(FILE* f, uint64_t offset);                   // from the start; 0, or -1
int64_t tellFile(FILE* f);                                // position, or -1
int64_t sizeOfFile(FILE* f);                              // size of an open file, or -1

// --- Paths -------------------------------------------------------------------------------
struct PathStatus {
    uint64_t size;
    bool isDirectory;
};
int statPath(const kchar* path, PathStatus* status);      // 0, or -1 (missing or unreadable)
// Whether the path names a link itself (a symbolic link; on Windows any reparse point, a
// junction too), which may lead anywhere; false when it is none or cannot be looked up.
bool isLinkPath(const kchar* path);
int makeDirectory(const kchar* path);    // 0, or -1 with errno set (EEXIST when present)
int removeDirectory(const kchar* path);  // empty directories only; 0, or -1
int removeFile(const kchar* path);       // 0, or -1
// Moves a file; refuses (-1, errno EEXIST) when a file of the new name exists.
int renameFile(const kchar* from, const kchar* to);
// Moves a file onto a name that may exist, replacing it in one step where the system can.
int replaceFile(const kchar* from, const kchar* to);

// Current directory into room for `chars` characters, terminator included; -1 when it
// does not fit (errno ERANGE) or cannot be had.
int currentDirectory(kchar* out, size_t chars);
int changeDirectory(const kchar* path);  // 0, or -1

// The system's temporary directory, always ending with a separator; -1 when it does not
// fit `chars` (terminator included). Windows: GetTempPathW. Elsewhere: $TMPDIR, else /tmp.
int temporaryDirectory(kchar* out, size_t chars);
// Makes a new directory only this user can enter, with a unique name inside `parent`
// (which ends with a separator), and gives its full name without a trailing separator.
int makePrivateDirectory(const kchar* parent, kchar* out, size_t chars);

// Calls visit(name, isDirectory, context) for every entry of a directory but "." and "..";
// the name is the entry's own, without the directory. 0, or -1 when it cannot be listed.
typedef void (*DirectoryVisitor)(const kchar* name, bool isDirectory, void* context);
int listDirectory(const kchar* path, DirectoryVisitor visit, void* context);

// Removes a directory and everything below it (used for private temporary directories).
int removeTree(const kchar* path);

// --- Environment ---------------------------------------------------------------------------
// The value of an environment variable as 8-bit text in `out` (room for `room` bytes with
// the terminator); false when it is not set or does not fit.
bool environmentText(const char* name, char* out, size_t room);

// --- Fault seam for tests ----------------------------------------------------------------
// Counts every open, read, write, close, make-directory, rename and remove once a plan has
// been set; when the count reaches failAt (1-based) that call fails as the system would
// (errno EIO). 0 plans no failure (calls are still counted).
enum FaultOperation { kFaultOpen, kFaultRead, kFaultWrite, kFaultClose, kFaultMakeDirectory,
                      kFaultRename, kFaultRemove, kFaultOperationCount };
void setFaultPlan(uint64_t failAt);
uint64_t faultCallsSoFar();   // calls counted since the plan was set
bool faultInjected();         // whether the planned failure has happened
// The kind of call that the plan made fail; kFaultOperationCount while none has.
FaultOperation faultedOperation();
// Used by the platform files: true when this call is to fail.
bool takeFault(FaultOperation op);

#endif
