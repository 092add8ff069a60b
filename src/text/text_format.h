// Our own formatting of wide texts, for every run-log message and every formed name. The C
// runtime's wide printf family is not used: MinGW's reads "%s" as an 8-bit text.
// Conversions: %s (wide or 8-bit text, by the argument's type; a null text is "(null)"),
// %d, %u, %x, %X with an optional '0' flag and width (%08x, %08X, %03d), and %%.
#ifndef KESTRUNE_TEXT_FORMAT_H
#define KESTRUNE_TEXT_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/platform.h"

typedef std::basic_string<kchar> KString;

struct FormatArg {
    enum Kind : uint8_t { kWide, kNarrow, kSigned, kUnsigned } kind;
    union {
        const kchar* wide;
        const char* narrow;
        int32_t number;
        uint32_t unsignedNumber;
    };
    FormatArg(const kchar* t) : kind(kWide), wide(t) {}
    FormatArg(kchar* t) : kind(kWide), wide(t) {}
    FormatArg(const char* t) : kind(kNarrow), narrow(t) {}
    FormatArg(char* t) : kind(kNarrow), narrow(t) {}
    FormatArg(int32_t v) : kind(kSigned), number(v) {}
    FormatArg(uint32_t v) : kind(kUnsigned), unsignedNumber(v) {}
    FormatArg(uint16_t v) : kind(kUnsigned), unsignedNumber(v) {}
};

// Formats into `out` with room for `size` characters, terminator included: a longer result
// is cut at size - 1 characters and always terminated (nothing is written when size is 0).
// Returns the length of the whole result, so a value of size or more means it was cut.
size_t formatTextList(kchar* out, size_t size, const kchar* format,
                      std::initializer_list<FormatArg> args);
// The same, appended to a growable text.
void appendTextList(KString& out, const kchar* format, std::initializer_list<FormatArg> args);

template <typename... A>
size_t formatText(kchar* out, size_t size, const kchar* format, A... args) {
    return formatTextList(out, size, format, {FormatArg(args)...});
}
template <typename... A>
void appendText(KString& out, const kchar* format, A... args) {
    appendTextList(out, format, {FormatArg(args)...});
}

// How a wide text reaches an 8-bit stream: each code unit below 256 becomes the byte of the
// same value, any other becomes '?'. Returns the number of bytes written to out (no
// terminator is added; out must have room for `length` bytes).
size_t narrowForOutput(const kchar* text, size_t length, char* out);

// Widens an 8-bit text byte for byte into `out` (room for `size` characters, terminator
// included). Returns the text's length; size or more means it was cut.
size_t widenBytes(const char* text, kchar* out, size_t size);

#endif
