// Filling a caller's kestrune_error and the records the API hands back: the status
// and the plain message (cut to the room the caller's record has), and a record copied up
// to the size the caller gave.
#ifndef KESTRUNE_API_ERROR_H
#define KESTRUNE_API_ERROR_H

#include <cstddef>
#include <cstring>
#include <string>

#include "kestrune/package.h"

// Gives `code` back, with err (when given and large enough) holding it and `message`.
inline int apiError(kestrune_error* err, int code, const std::string& message) {
    if (!err || err->size < offsetof(kestrune_error, message) + 1) return code;
    err->code = code;
    const size_t room = err->size - offsetof(kestrune_error, message);
    const size_t limit = room < KESTRUNE_MESSAGE_ROOM ? room : KESTRUNE_MESSAGE_ROOM;
    size_t n = message.size() < limit - 1 ? message.size() : limit - 1;
    // A cut message ends on a whole UTF-8 character.
    if (n < message.size())
        while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
    std::memcpy(err->message, message.data(), n);
    err->message[n] = 0;
    return code;
}

inline int apiOk(kestrune_error* err) { return apiError(err, KESTRUNE_OK, std::string()); }

// Whether a caller's record (of a type beginning with size_t size) has room for its first
// field past the size.
template <typename Record>
bool apiRecordFits(const Record* record) {
    return record && record->size >= sizeof(size_t) * 2;
}

// Copies `full` into the caller's record up to the size it gave (its size left as given).
template <typename Record>
void apiGiveRecord(const Record& full, Record* out) {
    const size_t size = out->size < sizeof(Record) ? out->size : sizeof(Record);
    std::memcpy(reinterpret_cast<char*>(out) + sizeof(size_t),
                reinterpret_cast<const char*>(&full) + sizeof(size_t), size - sizeof(size_t));
}

// The caller's options record read up to the size it gave; the rest keeps the defaults in
// *out.
template <typename Record>
void apiTakeOptions(const Record* given, Record* out) {
    if (!given || given->size <= sizeof(size_t)) return;
    const size_t size = given->size < sizeof(Record) ? given->size : sizeof(Record);
    std::memcpy(reinterpret_cast<char*>(out) + sizeof(size_t),
                reinterpret_cast<const char*>(given) + sizeof(size_t), size - sizeof(size_t));
}

#endif
