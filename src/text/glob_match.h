// The tool's one glob: '*' matches any run of characters (none included), '?' exactly one,
// every other character itself with letter case ignored as the engine ignores it (ASCII
// and Latin-1 capitals fold to their small letters; nothing else folds). The tool's file
// patterns match wide file names with it, find matches object paths (a package's 8-bit
// names, read as Latin-1) against a pattern's code points. Character types are taken as
// unsigned code values, so a name unit and a pattern unit compare by the character they
// stand for.
#ifndef KESTRUNE_TEXT_GLOB_MATCH_H
#define KESTRUNE_TEXT_GLOB_MATCH_H

#include <cstddef>
#include <cstdint>

// The small letter of an ASCII or Latin-1 capital (U+00D7, the multiplication sign, is
// none); any other character as it is.
inline uint32_t foldLetterCase(uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    return c;
}

// Whether the whole of `name` matches the whole of `pattern`. Greedy with one backtrack
// point, the last '*' seen: time in the product of the lengths at worst, no memory.
template <typename NameUnit, typename PatternUnit>
bool globMatches(const NameUnit* name, size_t nameLength, const PatternUnit* pattern,
                 size_t patternLength) {
    size_t n = 0, p = 0, starP = SIZE_MAX, starN = 0;
    while (n < nameLength) {
        const uint32_t c = p < patternLength ? uint32_t(pattern[p]) : 0;
        if (p < patternLength && c == '*') {
            starP = p++;
            starN = n;
        } else if (p < patternLength &&
                   (c == '?' || foldLetterCase(c) == foldLetterCase(uint32_t(name[n])))) {
            ++n;
            ++p;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < patternLength && uint32_t(pattern[p]) == '*') ++p;
    return p == patternLength;
}

#endif
