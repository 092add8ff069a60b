// The texts of the package API: UTF-8 paths to the platform's wide form and back, the
// package's 8-bit texts as UTF-8, and the plain one-line reasons a package cannot be read
// (the same words the tool says).
#ifndef KESTRUNE_API_TEXT_H
#define KESTRUNE_API_TEXT_H

#include <string>

#include "decompress/expand_error.h"
#include "interface/text_format.h"

// UTF-8 to the platform's wide text; false for bytes that are no UTF-8 (or hold a zero).
bool wideFromUtf8(const char* utf8, KString* out);
// Wide text (UTF-16) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8FromWide(const kchar* text, size_t length);
// 8-bit bytes read as Latin-1, to UTF-8.
std::string utf8FromLatin1(const char* bytes, size_t length);

// The system's reason for errno `error` ("Permission denied"), the same words on each build.
std::string systemReasonText(int error);
// Why the file cannot be opened as a package ("cannot open package: ..."), or "" when it
// can be read.
std::string openFailureText(const KString& path);
// Why a file that opens is no package or a damaged one.
std::string summaryFailureText(const KString& path);
// An expansion's failure as one line ("damaged zlib data in chunk 2, block 5").
std::string expandFailureText(const ExpandError& error, const KString& path);

#endif
