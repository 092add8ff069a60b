// UTF-8 beside the library's wide texts: the public API's paths and texts are UTF-8 on every
// platform, the library's own are the platform's wide form (UTF-16), and a package's 8-bit
// texts are read as Latin-1.
#ifndef KESTRUNE_UTF8_TEXT_H
#define KESTRUNE_UTF8_TEXT_H

#include <string>

#include "text/text_format.h"

// UTF-8 to the platform's wide text; false for bytes that are no UTF-8 (or hold a zero).
bool wideFromUtf8(const char* utf8, KString* out);
// Wide text (UTF-16) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8FromWide(const kchar* text, size_t length);
// 8-bit bytes read as Latin-1, to UTF-8.
std::string utf8FromLatin1(const char* bytes, size_t length);

#endif
