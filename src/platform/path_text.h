// File names between the library's UTF-16 texts and a system that names files in UTF-8.
// Used by platform_posix.cpp; plain functions on memory, so they are tested on their own.
#ifndef KESTRUNE_PATH_TEXT_H
#define KESTRUNE_PATH_TEXT_H

#include "platform/platform.h"

// Room for a converted name, terminator included; a longer name is refused (ENAMETOOLONG).
constexpr size_t kNarrowPathBytes = 4096;

// UTF-16 -> UTF-8 into `out` (room for `size` bytes, terminator included). Surrogate pairs
// become one 4-byte sequence, a lone surrogate becomes U+FFFD, and every '\\' becomes '/'.
// Code units 0x80-0xFF (bytes of 8-bit package names widened one for one) thus become
// 2-byte sequences. False when the result does not fit.
bool narrowPath(const kchar* path, char* out, size_t size);

// UTF-8 -> UTF-16 into `out` (room for `chars` code units, terminator included); an invalid
// sequence becomes U+FFFD. False when the result does not fit.
bool widenPath(const char* path, kchar* out, size_t chars);

#endif
