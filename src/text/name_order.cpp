// Name order, see name_order.h.
#include "text/name_order.h"

#include <algorithm>

kchar foldLetterCase(kchar c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return kchar(c + 32);
    return c;
}

bool nameBefore(const KString& a, const KString& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const kchar x = foldLetterCase(a[i]), y = foldLetterCase(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}
