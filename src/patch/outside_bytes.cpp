// Bytes outside the header and the exports' data: see outside_bytes.h.
#include "patch/outside_bytes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/platform.h"

namespace {

// Finds the bytes of a package that neither the kept header nor an export covers, and reports
// where two packages differ in them. outsideStretches sorts the export ranges and sweeps over
// them, naming each gap by what it follows. compareOutsideBytes pairs the gaps of both packages by
// that name, lets firstDifference compare their bytes in pieces, and adds a header entry with
// stretchText's excerpt from each side.
constexpr size_t kPiece = size_t(1) << 16;

std::string decimal(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
    return text;
}

std::string stretchName(uint32_t after) {
    if (after == kAfterAll) return "bytes after the last export";
    if (after == 0) return "bytes after the header";
    return "bytes after export " + decimal(after) + "'s data";
}

bool readAt(FILE* f, uint64_t offset, uint8_t* buffer, size_t size) {
    return seekFile(f, offset) == 0 && readFile(buffer, size, f) == size;
}

// "8 bytes", and, when `at` lies inside, the bytes from there: "8 bytes, from byte 2: 0a0b...".
std::string stretchText(FILE* f, const OutsideStretch* s, uint64_t at) {
    if (!s) return "none";
    const uint64_t size = s->end - s->start;
    std::string text = decimal(size) + (size == 1 ? " byte" : " bytes");
    // When this stretch is a prefix of the longer one, `at` equals its size: there is no byte to
    // show, and the length alone tells the difference.
    if (at >= size) return text;
    uint8_t shown[16];
    const size_t n = size_t(std::min<uint64_t>(sizeof shown, size - at));
    // An excerpt that cannot be read is left out and does not fail the comparison.
    if (!readAt(f, s->start + at, shown, n)) return text;
    text += at ? ", from byte " + decimal(at) + ": " : ": ";
    for (size_t i = 0; i < n; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", shown[i]);
        text += two;
    }
    // With 40 bytes and `at` 2, 16 of the remaining 38 are shown, and the dots stand for the rest.
    if (size - at > n) text += "...";
    return text;
}

// The first byte at which the two stretches differ (the shorter one's size when one is a
// prefix of the other); -1 when one cannot be read, -2 when they are the same.
int64_t firstDifference(FILE* a, const OutsideStretch& x, FILE* b, const OutsideStretch& y) {
    const uint64_t common = std::min(x.end - x.start, y.end - y.start);
    std::vector<uint8_t> p(kPiece), q(kPiece);
    for (uint64_t done = 0; done < common;) {
        const size_t n = size_t(std::min<uint64_t>(kPiece, common - done));
        if (!readAt(a, x.start + done, p.data(), n) || !readAt(b, y.start + done, q.data(), n))
            return -1;
        if (std::memcmp(p.data(), q.data(), n) != 0) {
            // memcmp found a difference in this piece, so the scan ends before `n`. In the second
            // piece, i = 5 gives 65536 + 5 = 65541.
            size_t i = 0;
            while (p[i] == q[i]) ++i;
            return int64_t(done + i);
        }
        done += n;
    }
    // The common part is equal: lengths 8 and 12 give 8, equal lengths give -2.
    return x.end - x.start == y.end - y.start ? -2 : int64_t(common);
}

}  // namespace

std::vector<OutsideStretch> outsideStretches(const UpkInfo* info, uint64_t fileSize) {
    std::vector<OutsideStretch> stretches;
    struct Range { uint64_t start, end; uint32_t number; };
    std::vector<Range> ranges;
    for (uint32_t i = 0; info->exportTable && i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        // An export without data covers nothing, so it must not give its number to a stretch.
        if (e.serialSize == 0) continue;
        ranges.push_back({e.serialOffset, uint64_t(e.serialOffset) + e.serialSize, i + 1});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.start < b.start || (a.start == b.start && a.number < b.number);
    });
    // `covered` is the end of what is accounted for so far. With 100 bytes kept, exports at 100 to
    // 200 and 250 to 300 and a file of 320 bytes, the sweep gives 200 to 250 after export 1 and
    // 300 to 320 after everything.
    uint64_t covered = unpackKeptBytes(info, fileSize);
    uint32_t after = 0;
    for (const Range& r : ranges) {
        if (r.start >= fileSize) break;
        if (r.start > covered) stretches.push_back({covered, r.start, after});
        // An export lying wholly inside the covered part changes neither the end nor the number
        // the next gap is known by.
        if (r.end > covered) {
            covered = std::min(r.end, fileSize);
            after = r.number;
        }
    }
    if (fileSize > covered) stretches.push_back({covered, fileSize, kAfterAll});
    return stretches;
}

int compareOutsideBytes(const UpkInfo* oldInfo, FILE* oldFile, uint64_t oldSize,
                        const UpkInfo* newInfo, FILE* newFile, uint64_t newSize,
                        PackageDiff* out) {
    // No `after` repeats within one package, because the export that closes a gap becomes the next
    // `after`; emplace therefore drops nothing.
    std::map<uint32_t, OutsideStretch> a, b;
    for (const OutsideStretch& s : outsideStretches(oldInfo, oldSize)) a.emplace(s.after, s);
    for (const OutsideStretch& s : outsideStretches(newInfo, newSize)) b.emplace(s.after, s);
    std::map<uint32_t, bool> keys;
    for (const auto& s : a) keys[s.first] = true;
    for (const auto& s : b) keys[s.first] = true;
    // Keyed by what they follow; the stretch after everything comes last.
    for (const auto& key : keys) {
        const auto x = a.find(key.first), y = b.find(key.first);
        const OutsideStretch* xs = x == a.end() ? nullptr : &x->second;
        const OutsideStretch* ys = y == b.end() ? nullptr : &y->second;
        // Stays 0 when one package lacks the stretch, so the other's excerpt begins at its first
        // byte.
        int64_t at = 0;
        if (xs && ys) {
            at = firstDifference(oldFile, *xs, newFile, *ys);
            if (at == -1) return -1;
            // Equal bytes make no entry even if the stretch lies at another offset in the other
            // package.
            if (at == -2) continue;
        }
        out->header.push_back({stretchName(key.first), stretchText(oldFile, xs, uint64_t(at)),
                               stretchText(newFile, ys, uint64_t(at))});
    }
    return 0;
}
