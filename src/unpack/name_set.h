// A set of names held as small references, not as texts: a slot holds the name's hash and a
// value from which the caller can find or form the name again (the names an unpack has
// written are kept as the export's number and which of its two names it wrote; the
// directories it has made, as where their texts begin). Only when two hashes meet is a name
// compared, so 100,000 written names cost 8 to 11 bytes each.
#ifndef KESTRUNE_NAME_SET_H
#define KESTRUNE_NAME_SET_H

#include <cstddef>
#include <cstdint>

struct NameSlot {
    uint32_t hash;
    uint32_t value;   // 0: empty
};

// Whether the name that `value` stands for is `key`.
typedef bool (*SameName)(uint32_t value, const char* key, size_t length, void* context);

struct NameSet {
    NameSlot* slots = nullptr;
    size_t slotCount = 0;   // a power of two, at least 4/3 of the count
    size_t count = 0;
    SameName same = nullptr;
    void* context = nullptr;

    NameSet() = default;
    NameSet(const NameSet&) = delete;
    NameSet& operator=(const NameSet&) = delete;
    ~NameSet();
};

// The hash a name is kept under (FNV-1a): callers hash a name once and pass the hash to
// both the lookup and the insertion. The hash of a text's every prefix comes from one pass:
// start at kNameHashStart and take in byte after byte with hashByte.
uint32_t hashName(const char* key, size_t length);
constexpr uint32_t kNameHashStart = 2166136261u;
inline uint32_t hashByte(uint32_t h, uint8_t byte) { return (h ^ byte) * 16777619u; }
// Makes room for `count` names at once (one table, no growth on the way). False when the
// memory cannot be had; the set then grows as names come.
bool reserveNames(NameSet* set, size_t count);
// 1 when the name was added under `value` (non-zero), 0 when it was there already, -1 when
// memory cannot be had (the set is unchanged).
int insertName(NameSet* set, uint32_t hash, const char* key, size_t length, uint32_t value);
bool containsName(const NameSet* set, uint32_t hash, const char* key, size_t length);
void releaseNameSet(NameSet* set);

#endif
