// Name order, see name_order.h.
#include "text/name_order.h"

#include <algorithm>

namespace {

// The lower-case letter of an ASCII or Latin-1 capital; any other code unit as it is.
kchar foldUnit(kchar c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return kchar(c + 32);
    return c;
}

}  // namespace

bool nameBefore(const KString& a, const KString& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const kchar x = foldUnit(a[i]), y = foldUnit(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}
