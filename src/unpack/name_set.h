// The set of file names one unpack has written, held compactly: the keys back to back in
// blocks, and an open-addressed table of (hash, position) pairs. A 100,000-export unpack
// keeps about its names' own bytes plus 16 bytes a name, not a heap node per name.
#ifndef KESTRUNE_NAME_SET_H
#define KESTRUNE_NAME_SET_H

#include <cstddef>
#include <cstdint>

struct NameSlot {
    uint32_t hash;
    uint32_t position;   // 0: empty; else 1 + the key's position in the blocks
};

struct NameSet {
    char** blocks = nullptr;   // each kNameBlockSize bytes: keys as (32-bit length, bytes)
    size_t blockCount = 0;
    size_t lastUsed = 0;       // bytes used in the last block
    NameSlot* slots = nullptr;
    size_t slotCount = 0;      // a power of two, at least twice the count
    size_t count = 0;

    NameSet() = default;
    NameSet(const NameSet&) = delete;
    NameSet& operator=(const NameSet&) = delete;
    ~NameSet();
};

// 1 when the key was added, 0 when it was there already, -1 when memory cannot be had (the
// set is unchanged). Keys are at most 4,096 bytes.
int insertName(NameSet* set, const char* key, size_t length);
bool containsName(const NameSet* set, const char* key, size_t length);
void releaseNameSet(NameSet* set);

#endif
