// Files written without a name and given one only when complete, so that a process killed
// half-way leaves nothing behind: on Linux a file opened with O_TMPFILE in the directory it
// is to appear in, linked in when done. Elsewhere, or where the file system cannot make one,
// openUnnamedFile fails and the caller takes a named temporary instead.
//
// The file is known by a handle text, "/proc/self/fd/<n>", that the other platform calls
// take as a path: statPath and openFile reach the file through it, renameFile and
// replaceFile give it its name, removeFile drops it (its data go with it). Those calls know
// the handle by the buffer openUnnamedFile wrote it into: pass that buffer itself, not a
// copy of its text (a copy reaches the file for reading only).
#ifndef KESTRUNE_UNNAMED_FILE_H
#define KESTRUNE_UNNAMED_FILE_H

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

// Opens (mode "wb") a file without a name inside `directory` (empty: the current one) and
// writes its handle text into `handle` (room for `room` characters). Null, with handle
// emptied, when the system or the file system cannot make one. Counted by the fault seam as
// one open.
FILE* openUnnamedFile(const kchar* directory, kchar* handle, size_t room);

// True when `path` is the handle of an unnamed file of this process not yet named or dropped.
bool isUnnamedFile(const kchar* path);

// Gives the unnamed file the name `path`: refused (-1, errno EEXIST) when that exists, unless
// `replace` is set, which replaces it in one rename. 0, and the handle is released; -1, and
// the handle stays valid.
int nameUnnamedFile(const kchar* handle, const kchar* path, bool replace);

// Drops the unnamed file: 0, or -1 when `handle` is not one.
int dropUnnamedFile(const kchar* handle);

// For tests: false makes openUnnamedFile fail, as on a file system without unnamed files.
void setUnnamedFilesEnabled(bool enabled);

#endif
