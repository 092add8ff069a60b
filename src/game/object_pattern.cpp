// Object path patterns, see object_pattern.h. The glob itself is the tool's one
// (text/glob_match.h), the same that matches its file patterns.
#include "game/object_pattern.h"

#include "text/glob_match.h"
#include "text/utf8_text.h"

namespace {

// The pattern's characters. A character beyond the Basic Multilingual Plane comes as its
// two UTF-16 halves: neither is Latin-1, so it matches nothing either way.
bool codePoints(const char* utf8, std::vector<uint32_t>* out) {
    KString wide;
    if (!utf8 || !wideFromUtf8(utf8, &wide)) return false;
    out->assign(wide.begin(), wide.end());
    return true;
}

}  // namespace

bool makeObjectPattern(const char* utf8, ObjectPattern* out) {
    if (!codePoints(utf8, &out->units) || out->units.empty()) return false;
    out->lastComponentToo = true;
    for (uint32_t c : out->units)
        if (c == '.' || c == '*' || c == '?') out->lastComponentToo = false;
    return true;
}

bool objectPathMatches(const ObjectPattern& pattern, const unsigned char* path, size_t length,
                       size_t lastStart) {
    const uint32_t* units = pattern.units.data();
    const size_t count = pattern.units.size();
    // A pattern without a dot matches no path that has an outer (a dot stands before the
    // last component): the whole path or the last component alone is the last component.
    if (pattern.lastComponentToo)
        return globMatches(path + lastStart, length - lastStart, units, count);
    return globMatches(path, length, units, count);
}

bool makeClassFilter(const char* utf8, std::vector<uint32_t>* out) {
    return codePoints(utf8, out);
}

bool classMatches(const std::vector<uint32_t>& wanted, const char* latin1Class) {
    const unsigned char* c = reinterpret_cast<const unsigned char*>(latin1Class);
    size_t i = 0;
    for (; i < wanted.size(); ++i)
        if (c[i] == 0 || foldLetterCase(c[i]) != foldLetterCase(wanted[i])) return false;
    return c[i] == 0;
}
