// Filling the records of the operations' C entry points: the caller's kestrune_error, a
// result record up to the size the caller gave, and the texts a result owns.
#ifndef KESTRUNE_API_OPERATION_RECORDS_H
#define KESTRUNE_API_OPERATION_RECORDS_H

#include <cstring>
#include <string>

#include "api/api_error.h"
#include "kestrune/package.h"
#include "text/text_format.h"

// A copy of the path as UTF-8 in memory of its own (freed with std::free), or null when
// none can be had.
char* ownedPath(const KString& path);

// Whether a record the caller gave (may be null) is large enough to take anything.
template <typename Record>
bool recordUsable(const Record* out) {
    return !out || out->size >= sizeof(size_t);
}

// Copies `full` into the caller's record (when given) up to its size; `size` stays as given.
template <typename Record>
void giveResult(const Record& full, Record* out) {
    if (!out) return;
    const size_t size = out->size < sizeof(Record) ? out->size : sizeof(Record);
    if (size > sizeof(size_t))
        std::memcpy(reinterpret_cast<char*>(out) + sizeof(size_t),
                    reinterpret_cast<const char*>(&full) + sizeof(size_t), size - sizeof(size_t));
}

// The caller's options (may be null) in a full record: the fields its size covers, the rest
// zero (their defaults).
template <typename Options>
Options takeOptions(const Options* given) {
    Options full;
    std::memset(&full, 0, sizeof full);
    full.size = sizeof full;
    if (given && given->size > sizeof(size_t)) {
        const size_t size = given->size < sizeof(Options) ? given->size : sizeof(Options);
        std::memcpy(reinterpret_cast<char*>(&full) + sizeof(size_t),
                    reinterpret_cast<const char*>(given) + sizeof(size_t), size - sizeof(size_t));
    }
    return full;
}

// Whether a caller's record of `size` bytes holds the field at `offset`.
inline bool recordHolds(size_t size, size_t offset, size_t fieldSize) {
    return size >= offset + fieldSize;
}

#endif
