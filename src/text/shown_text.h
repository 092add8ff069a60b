// Text shown on a terminal that comes from a package (names, classes, paths in run logs):
// control characters are written as escapes, so that a crafted package cannot move the
// cursor, retitle the window or worse. C0 controls and DEL become "\x1b" and the like; C1
// controls (U+0080 to U+009F, which is how the 8-bit bytes 0x80-0x9F of a name arrive)
// become "\x9b" and the like. Line ends and tabs can be kept for whole run logs.
#ifndef KESTRUNE_TEXT_SHOWN_TEXT_H
#define KESTRUNE_TEXT_SHOWN_TEXT_H

#include <cstdint>
#include <string>

enum class KeepLayout { kNo, kLineEndsAndTabs };

// UTF-8 in, UTF-8 out.
std::string escapeControls(const std::string& utf8, KeepLayout keep = KeepLayout::kNo);

// The value in decimal digits.
std::string decimalDigits(uint64_t value);

// "1 export", "2 exports": the count and the noun in its singular or plural form.
std::string countText(uint64_t count, const char* singular, const char* plural);

#endif
