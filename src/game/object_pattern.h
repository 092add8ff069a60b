// The pattern find matches object paths with ("Weapons.Rifle_D_2"): letter case ignored as
// the engine ignores it (ASCII and Latin-1 letters), '*' any run of characters, dots
// included, '?' one character, the name's number suffix part of the text. A pattern with
// no '.', '*' or '?' also matches the last component alone: "rifle_d" finds
// "Weapons.Rifle_D". Paths are matched as the package stores its names, 8-bit bytes read as
// Latin-1; the pattern is UTF-8, and a character of it beyond Latin-1 matches none of them.
#ifndef KESTRUNE_GAME_OBJECT_PATTERN_H
#define KESTRUNE_GAME_OBJECT_PATTERN_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct ObjectPattern {
    std::vector<uint32_t> units;   // the pattern's characters (code points)
    bool lastComponentToo = false; // no '.', '*' or '?' in it
};

// False for an empty pattern or one that is not UTF-8 (or holds a zero).
bool makeObjectPattern(const char* utf8, ObjectPattern* out);

// Whether an object path (`length` bytes, its last component from `lastStart` on) matches.
bool objectPathMatches(const ObjectPattern& pattern, const unsigned char* path, size_t length,
                       size_t lastStart);

// A class name as --class gives it: its characters, compared whole, letter case ignored.
// False for one that is not UTF-8.
bool makeClassFilter(const char* utf8, std::vector<uint32_t>* out);
bool classMatches(const std::vector<uint32_t>& wanted, const char* latin1Class);

#endif
