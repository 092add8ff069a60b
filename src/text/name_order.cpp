// Name order, see name_order.h.
#include "text/name_order.h"

#include <algorithm>

#include "text/glob_match.h"

// Compares folded units first and lets a shorter prefix go first; only names equal but for case
// reach the final comparison, where "AB" precedes "Ab".
bool nameBefore(const KString& a, const KString& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = foldLetterCase(a[i]), y = foldLetterCase(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}
