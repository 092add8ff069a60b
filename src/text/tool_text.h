// Texts of the command-line tool. The user's arguments and everything the tool prints are
// UTF-8 (Windows: wide at the edges, see console.h); the library takes UTF-16 (kchar); the
// run log's 8-bit lines hold every code unit below 256 as the byte of the same value.
// Also the few path texts the tool forms itself: absolute, lexically normal paths.
#ifndef KESTRUNE_TEXT_TOOL_TEXT_H
#define KESTRUNE_TEXT_TOOL_TEXT_H

#include <cstdint>
#include <string>

#include "text/text_format.h"

#ifdef _WIN32
constexpr kchar kNativeSeparator = L'\\';
#else
constexpr kchar kNativeSeparator = u'/';
#endif

// UTF-16 -> UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Text(const kchar* text, size_t length);
std::string utf8Text(const KString& text);
// UTF-8 -> UTF-16. False (and `out` cleared) when the bytes are not valid UTF-8.
bool wideText(const std::string& utf8, KString* out);
// Bytes read as Latin-1 (one code unit per byte, as the library widens names) -> UTF-8.
std::string utf8FromBytes(const char* bytes, size_t length);
inline std::string utf8FromBytes(const std::string& bytes) {
    return utf8FromBytes(bytes.data(), bytes.size());
}

bool isSeparator(kchar c);   // '/' everywhere, '\\' too on Windows
// Every '\\' of a library path text turned into the native separator (for display).
KString nativeSeparators(const KString& path);

// The path made absolute against the current directory and lexically normal: no "." or
// ".." levels, no doubled or trailing separators, native separators. Empty when the current
// directory cannot be had. Windows: GetFullPathNameW.
KString absolutePath(const KString& path);
// Whether `path` names its place without the current directory (or, on Windows, the current
// drive): "/..." on POSIX; "X:\...", "X:/..." or "\\server\..." on Windows.
bool isAbsolutePath(const KString& path);
// The absolute path a path the user gave is handed to the library as; empty with the reason
// in *refusal when it cannot be: a '\\' in it outside Windows (the library reads one as a
// separator on every system), or no current directory.
KString libraryInputPath(const KString& input, std::string* refusal);
// The last level of a path (no trailing separator expected), and what lies before it.
KString lastLevel(const KString& path);
KString parentOf(const KString& path);
// `directory`, one native separator, `name`.
KString joinPath(const KString& directory, const KString& name);

// 1234567 -> "1.2 MB"; below 1000 bytes "812 B". Decimal units, one decimal.
std::string byteSizeText(uint64_t bytes);
// 0.0532 -> "0.05 s"; 75.2 -> "1 min 15 s".
std::string secondsText(double seconds);
// An unsigned number in decimal, the same in every locale.
std::string decimalText(uint64_t value);
// An unsigned number in hexadecimal: "0x" and its lowercase digits, no leading zeros.
std::string hexText(uint64_t value);

#endif
