// Finding bulk data headers by their shape: see bulk_data_scan.h.
#include "bulkdata/bulk_data_scan.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "package/byte_reader.h"

namespace {

// What a header that does not point at its own end must show besides its shape, for the
// kinds of words that otherwise pass for one in property, mesh and animation data: a
// position a package can hold (below 2^31), a payload (an empty one is found only where it
// points at its own end: nothing reads it, and runs of zeros before a number look like
// one), no "unused" flag with it, elements in a compressed one (at most 1100 for each byte)
// and, for one inline, the tag
// every compressed stream begins with; and not every word a multiple of 256 (small numbers
// read one to three bytes off their words come out so; a real offset is one only once in
// 256 times).
bool evidentWithoutOwnEnd(const uint8_t* p, uint32_t flags, int32_t elementCount,
                          int32_t sizeOnDisk, uint32_t offset) {
    if (offset > 0x7FFFFFFF || sizeOnDisk == 0 || (flags & kBulkUnused) != 0) return false;
    if (((uint32_t(elementCount) | uint32_t(sizeOnDisk) | offset) & 0xFF) == 0) return false;
    if ((flags & kBulkCompressed) == 0) return true;
    // No codec packs more than about 1032 bytes (elements) into one.
    if (elementCount == 0 || uint64_t(uint32_t(elementCount)) > uint64_t(uint32_t(sizeOnDisk)) * 1100)
        return false;
    return (flags & kBulkInPackage) != 0 ||
           (sizeOnDisk >= 4 && loadU32(p + kBulkHeaderSize) == kBulkStreamTag);
}

}  // namespace

bool readBulkDataHeader(const uint8_t* bytes, size_t size, size_t pos, const BulkDataScope& scope,
                        BulkDataHeader* out) {
    if (size < kBulkHeaderSize || pos > size - kBulkHeaderSize) return false;
    const uint8_t* p = bytes + pos;
    const uint32_t flags = loadU32(p);
    if ((flags & ~kBulkKnownFlags) != 0 || (flags & kBulkOtherFile) != 0) return false;
    const int32_t elementCount = int32_t(loadU32(p + 4));
    const int32_t sizeOnDisk = int32_t(loadU32(p + 8));
    if (elementCount < 0 || sizeOnDisk < 0) return false;
    // Stored as is, the payload is elementCount elements of one size.
    if ((flags & (kBulkCompressed | kBulkUnused)) == 0 &&
        (elementCount == 0 ? sizeOnDisk != 0 : sizeOnDisk % elementCount != 0)) {
        return false;
    }
    const uint32_t offset = loadU32(p + 12);
    const uint64_t end = uint64_t(pos) + kBulkHeaderSize;   // the header's end in the export
    const uint64_t payloadEnd = uint64_t(offset) + uint32_t(sizeOnDisk);
    const bool inData = offset >= scope.dataBegin && payloadEnd <= scope.dataEnd;
    BulkHeaderKind kind;
    int64_t base = 0;
    if (flags & kBulkInPackage) {
        if (!inData) return false;
        kind = kBulkElsewhere;
    } else {
        if (uint32_t(sizeOnDisk) > size - end || offset < end) return false;
        base = int64_t(offset) - int64_t(end);
        kind = uint64_t(base) == scope.exportOffset ? kBulkOwnPayload : kBulkOtherBase;
    }
    if (kind != kBulkOwnPayload && !evidentWithoutOwnEnd(p, flags, elementCount, sizeOnDisk, offset))
        return false;
    *out = BulkDataHeader{uint32_t(pos), flags, elementCount, sizeOnDisk, offset, kind, inData,
                          base, false};
    // A chain sharing a base other than its export's: nothing of what it needs depends on
    // where the export lies, so a chain found in one layout is found in every other.
    out->chainable = kind == kBulkOtherBase && base >= int64_t(kBulkForeignLeast);
    return true;
}

namespace {

enum Tier { kTierOwn, kTierChainable, kTierOther, kTiers };

// Eight bytes as a little-endian word: byte k in bits 8k to 8k + 7 (one load on the
// little-endian machines the library is built for).
uint64_t load64(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
#else
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | p[k];
    return v;
#endif
}

// 0x80 in every byte of w that is zero, 0 in every other (exact: no borrow between bytes).
uint64_t zeroBytes(uint64_t w) {
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((w & low7) + low7) | w | low7);
}

int lowestBit(uint64_t m) { return __builtin_ctzll(m); }

bool overlaps(uint32_t a, uint32_t b) {
    return (a > b ? a - b : b - a) < kBulkHeaderSize;
}

// Whether `pos` overlaps any header in `kept` (sorted by position).
bool overlapsKept(const std::vector<BulkDataHeader>& kept, uint32_t pos) {
    auto it = std::lower_bound(kept.begin(), kept.end(), pos,
                               [](const BulkDataHeader& h, uint32_t p) { return h.position < p; });
    if (it != kept.end() && overlaps(it->position, pos)) return true;
    return it != kept.begin() && overlaps((it - 1)->position, pos);
}

}  // namespace

uint32_t scanBulkDataHeaders(const uint8_t* bytes, size_t size, const BulkDataScope& scope,
                             bool anyBase, std::vector<BulkDataHeader>* out) {
    out->clear();
    if (size < kBulkHeaderSize) return 0;
    // Positions only: a header is read again once chosen, so memory stays at four bytes a
    // candidate however many overlap.
    std::vector<uint32_t> tiers[kTiers];
    auto consider = [&](size_t pos) {
        // Cheap refusals first: the flags' second byte, and an offset below the header's
        // own end (zeros and small numbers, most of what passes the pairs of zeros).
        if (bytes[pos + 1] > 1 || loadU32(bytes + pos + 12) < pos + kBulkHeaderSize) return;
        BulkDataHeader h;
        if (!readBulkDataHeader(bytes, size, pos, scope, &h)) return;
        if (h.kind == kBulkOwnPayload)
            tiers[kTierOwn].push_back(uint32_t(pos));
        else if (h.chainable && (anyBase || h.inExportData))
            tiers[kTierChainable].push_back(uint32_t(pos));
        else if (h.inExportData)
            tiers[kTierOther].push_back(uint32_t(pos));
    };
    // A header at p = q - 2 has: flags bytes 2 and 3 zero (q, q + 1), byte 1 at most 1,
    // byte 0 without 0x01, 0x04, 0x08; elementCount and sizeOnDisk not negative (their top
    // bytes at q + 5 and q + 9 below 0x80); an offset that is not zero (q + 10 to q + 13).
    // The positions are sifted sixteen or eight at a time by these, then each one left is
    // read whole.
    const size_t qEnd = size - kBulkHeaderSize + 3;   // q < qEnd: the header fits
    size_t q = 2;
#if defined(__SSE2__)
    // Sixteen positions at a time (the loads reach q + 28 < size).
    const __m128i zero = _mm_setzero_si128();
    const __m128i notLowBit = _mm_set1_epi8(char(0xFE));
    const __m128i unknownLow = _mm_set1_epi8(0x0D);
    auto at = [&](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)); };
    while (q + 16 <= qEnd) {
        const __m128i flagsOk = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(at(q), zero), _mm_cmpeq_epi8(at(q + 1), zero)),
            _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(at(q - 1), notLowBit), zero),
                          _mm_cmpeq_epi8(_mm_and_si128(at(q - 2), unknownLow), zero)));
        uint32_t m = uint32_t(_mm_movemask_epi8(flagsOk)) &
                     ~uint32_t(_mm_movemask_epi8(_mm_or_si128(at(q + 5), at(q + 9))));
        if (m) {
            const __m128i offsetZero = _mm_and_si128(
                _mm_and_si128(_mm_cmpeq_epi8(at(q + 10), zero), _mm_cmpeq_epi8(at(q + 11), zero)),
                _mm_and_si128(_mm_cmpeq_epi8(at(q + 12), zero), _mm_cmpeq_epi8(at(q + 13), zero)));
            m &= ~uint32_t(_mm_movemask_epi8(offsetZero));
        }
        for (; m != 0; m &= m - 1) consider(q + size_t(__builtin_ctz(m)) - 2);
        q += 16;
    }
#endif
    const uint64_t high = 0x8080808080808080ULL;
    while (q + 8 <= qEnd) {   // the loads reach q + 20 < size
        uint64_t m = zeroBytes(load64(bytes + q)) & zeroBytes(load64(bytes + q + 1)) &
                     zeroBytes(load64(bytes + q - 1) & 0xFEFEFEFEFEFEFEFEULL) &
                     zeroBytes(load64(bytes + q - 2) & 0x0D0D0D0D0D0D0D0DULL) &
                     ~load64(bytes + q + 5) & ~load64(bytes + q + 9) & high;
        for (; m != 0; m &= m - 1) consider(q + size_t(lowestBit(m) / 8) - 2);
        q += 8;
    }
    for (; q < qEnd; ++q)
        if (bytes[q] == 0 && bytes[q + 1] == 0) consider(q - 2);
    // Those that point at their own end first, then those that may belong to a chain (what
    // they need does not depend on the layout), then the rest (0x40 headers and single ones,
    // which a layout's export data decide); in each, by position, every candidate that
    // overlaps none taken so far. So the headers a rewrite places are found again, in place,
    // in what it wrote.
    for (int tier = kTierOwn; tier < kTiers; ++tier) {
        std::vector<BulkDataHeader> chosen;
        for (const uint32_t pos : tiers[tier]) {
            if (!chosen.empty() && overlaps(chosen.back().position, pos)) continue;
            if (overlapsKept(*out, pos)) continue;
            BulkDataHeader h;
            if (readBulkDataHeader(bytes, size, pos, scope, &h)) chosen.push_back(h);
        }
        if (chosen.empty()) continue;
        std::vector<BulkDataHeader> merged;
        merged.reserve(out->size() + chosen.size());
        std::merge(out->begin(), out->end(), chosen.begin(), chosen.end(),
                   std::back_inserter(merged),
                   [](const BulkDataHeader& a, const BulkDataHeader& b) {
                       return a.position < b.position;
                   });
        *out = std::move(merged);
    }
    return uint32_t(out->size());
}

uint32_t checkBulkDataOffsets(const uint8_t* bytes, size_t size, const BulkDataScope& scope,
                              BulkDataCheck* out) {
    *out = BulkDataCheck{0, 0, 0, 0};
    std::vector<BulkDataHeader> found;
    scanBulkDataHeaders(bytes, size, scope, false, &found);
    for (const BulkDataHeader& h : found) {
        if (h.kind == kBulkElsewhere || !h.inExportData) continue;
        ++out->headers;
        if (h.kind == kBulkOwnPayload) continue;
        if (out->stale == 0) {
            out->firstStale = h.position;
            out->firstStaleOffset = h.offsetInFile;
        }
        ++out->stale;
    }
    return out->stale;
}
