// Open addressing with linear probing over a power-of-two table kept at most half full; keys
// are never removed, so no tombstones are needed. Positions count across the blocks, so a
// block is never moved once a key is in it.
#include "unpack/name_set.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kNameBlockSize = 256 * 1024;
constexpr size_t kLongestKey = 4096;
constexpr size_t kFirstSlots = 1024;

uint32_t hashKey(const char* key, size_t length) {
    uint32_t h = 2166136261u;   // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        h ^= uint8_t(key[i]);
        h *= 16777619u;
    }
    return h;
}

const char* keyAt(const NameSet* set, uint32_t position, uint32_t* length) {
    const size_t at = position - 1;
    const char* p = set->blocks[at / kNameBlockSize] + at % kNameBlockSize;
    std::memcpy(length, p, sizeof *length);
    return p + sizeof *length;
}

// The slot holding the key, or the empty slot where it would go.
size_t findSlot(const NameSlot* slots, size_t slotCount, const NameSet* set, uint32_t hash,
                const char* key, size_t length) {
    size_t i = hash & (slotCount - 1);
    for (;; i = (i + 1) & (slotCount - 1)) {
        const NameSlot& s = slots[i];
        if (s.position == 0) return i;
        if (s.hash != hash) continue;
        uint32_t storedLength;
        const char* stored = keyAt(set, s.position, &storedLength);
        if (storedLength == length && std::memcmp(stored, key, length) == 0) return i;
    }
}

bool growSlots(NameSet* set) {
    const size_t wanted = set->slotCount ? set->slotCount * 2 : kFirstSlots;
    NameSlot* grown = static_cast<NameSlot*>(std::calloc(wanted, sizeof(NameSlot)));
    if (!grown) return false;
    for (size_t i = 0; i < set->slotCount; ++i) {
        const NameSlot& s = set->slots[i];
        if (s.position == 0) continue;
        size_t j = s.hash & (wanted - 1);
        while (grown[j].position != 0) j = (j + 1) & (wanted - 1);
        grown[j] = s;
    }
    std::free(set->slots);
    set->slots = grown;
    set->slotCount = wanted;
    return true;
}

// Room for `bytes` more in the last block (a new block when it is full); its position + 1.
uint32_t placeKey(NameSet* set, size_t bytes) {
    if (set->blockCount == 0 || set->lastUsed + bytes > kNameBlockSize) {
        if ((set->blockCount + 1) * kNameBlockSize >= UINT32_MAX) return 0;
        char** blocks =
            static_cast<char**>(std::realloc(set->blocks, (set->blockCount + 1) * sizeof(char*)));
        if (!blocks) return 0;
        set->blocks = blocks;
        char* block = static_cast<char*>(std::malloc(kNameBlockSize));
        if (!block) return 0;
        set->blocks[set->blockCount++] = block;
        set->lastUsed = 0;
    }
    const size_t at = (set->blockCount - 1) * kNameBlockSize + set->lastUsed;
    set->lastUsed += bytes;
    return uint32_t(at + 1);
}

}  // namespace

NameSet::~NameSet() { releaseNameSet(this); }

bool containsName(const NameSet* set, const char* key, size_t length) {
    if (set->count == 0) return false;
    const uint32_t hash = hashKey(key, length);
    return set->slots[findSlot(set->slots, set->slotCount, set, hash, key, length)].position != 0;
}

int insertName(NameSet* set, const char* key, size_t length) {
    if (length > kLongestKey) return -1;
    if ((set->count + 1) * 2 > set->slotCount && !growSlots(set)) return -1;
    const uint32_t hash = hashKey(key, length);
    const size_t slot = findSlot(set->slots, set->slotCount, set, hash, key, length);
    if (set->slots[slot].position != 0) return 0;
    const uint32_t stored = uint32_t(length);
    const uint32_t position = placeKey(set, sizeof stored + length);
    if (position == 0) return -1;
    char* p = set->blocks[(position - 1) / kNameBlockSize] + (position - 1) % kNameBlockSize;
    std::memcpy(p, &stored, sizeof stored);
    std::memcpy(p + sizeof stored, key, length);
    set->slots[slot] = NameSlot{hash, position};
    ++set->count;
    return 1;
}

void releaseNameSet(NameSet* set) {
    for (size_t i = 0; i < set->blockCount; ++i) std::free(set->blocks[i]);
    std::free(set->blocks);
    std::free(set->slots);
    set->blocks = nullptr;
    set->blockCount = 0;
    set->lastUsed = 0;
    set->slots = nullptr;
    set->slotCount = 0;
    set->count = 0;
}
