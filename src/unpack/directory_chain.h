// Creating the directories of an export's relative path, level by level, relative to the
// current directory. An unpack remembers the directories it has made or found, so each one
// is asked of the file system once per unpack however many exports lie in it.
#ifndef KESTRUNE_DIRECTORY_CHAIN_H
#define KESTRUNE_DIRECTORY_CHAIN_H

#include <cstdint>

#include "text/text_format.h"
#include "unpack/name_set.h"

constexpr size_t kDirectoryChainRoom = 512;   // the longest path is 511 characters

// Directories made (or found existing) during one unpack, as their paths without a trailing
// backslash: the texts one after another in `texts`, each followed by a zero, and the set
// of them (a value is 1 + where its text begins).
struct DirectoryCache {
    NameSet known;
    KString texts;

    DirectoryCache();   // the set compares through `texts`
};

// Creates every level of the relative path: at each backslash the directory up to and
// including it, then the whole path. A level that exists already (EEXIST) is fine. Only
// backslashes separate levels. -1 when a level cannot be made (the levels made so far
// stay), 0 for an empty path, else the path's length in characters. With a cache, levels
// already known are not asked for again and the levels made are remembered.
int32_t makeDirectoryChain(const kchar* path, DirectoryCache* cache = nullptr);

#endif
