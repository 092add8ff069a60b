// Open addressing with linear probing over a power-of-two table kept at most 3/4 full;
// names are never removed, so no tombstones are needed.
#include "unpack/name_set.h"

#include <cstdlib>

namespace {

// Lookup and insertion share one probe, which ends at the matching name or at the empty slot where
// it belongs. Insertion makes room first, since growing changes the mask and so the slot
// positions. Texts are not stored, so the set's `same` callback must be in place before two equal
// hashes meet.
constexpr size_t kFirstSlots = 1024;

// The slot holding the name, or the empty slot where it would go.
size_t findSlot(const NameSet* set, uint32_t hash, const char* key, size_t length) {
    const size_t mask = set->slotCount - 1;
    // Ends only because the load limit leaves an empty slot; the table must already exist.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const NameSlot& s = set->slots[i];
        if (s.value == 0) return i;
        if (s.hash == hash && set->same(s.value, key, length, set->context)) return i;
    }
}

bool resizeSlots(NameSet* set, size_t wanted) {
    NameSlot* grown = static_cast<NameSlot*>(std::calloc(wanted, sizeof(NameSlot)));
    if (!grown) return false;
    for (size_t i = 0; i < set->slotCount; ++i) {
        const NameSlot& s = set->slots[i];
        if (s.value == 0) continue;
        // The kept hash is enough to place an entry again: the names already differ, so none is
        // compared.
        size_t j = s.hash & (wanted - 1);
        while (grown[j].value != 0) j = (j + 1) & (wanted - 1);
        grown[j] = s;
    }
    std::free(set->slots);
    set->slots = grown;
    set->slotCount = wanted;
    return true;
}

}  // namespace

NameSet::~NameSet() { releaseNameSet(this); }

uint32_t hashName(const char* key, size_t length) {
    uint32_t h = kNameHashStart;
    for (size_t i = 0; i < length; ++i) h = hashByte(h, uint8_t(key[i]));
    return h;
}

bool reserveNames(NameSet* set, size_t count) {
    // For 3000 names, 1024 doubles to 4096, as 2048 * 3 is below 12000.
    size_t wanted = set->slotCount ? set->slotCount : kFirstSlots;
    while (wanted * 3 < count * 4) wanted *= 2;
    return wanted == set->slotCount || resizeSlots(set, wanted);
}

bool containsName(const NameSet* set, uint32_t hash, const char* key, size_t length) {
    // Also covers a set with no table yet, which findSlot could not probe.
    if (set->count == 0) return false;
    return set->slots[findSlot(set, hash, key, length)].value != 0;
}

int insertName(NameSet* set, uint32_t hash, const char* key, size_t length, uint32_t value) {
    if (value == 0) return -1;
    // With 1024 slots, the 769th name doubles the table (3076 > 3072).
    if ((set->count + 1) * 4 > set->slotCount * 3 &&
        !resizeSlots(set, set->slotCount ? set->slotCount * 2 : kFirstSlots))
        return -1;
    const size_t slot = findSlot(set, hash, key, length);
    if (set->slots[slot].value != 0) return 0;
    set->slots[slot] = NameSlot{hash, value};
    ++set->count;
    return 1;
}

void releaseNameSet(NameSet* set) {
    std::free(set->slots);
    set->slots = nullptr;
    set->slotCount = 0;
    set->count = 0;
}
