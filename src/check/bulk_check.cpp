// Bulk data offsets, see bulk_check.h.
//
// A bulk data header is four little-endian words: flags, elementCount, sizeOnDisk,
// offsetInFile. The engine writes an inline header's offsetInFile as the header's own end in
// the file (its payload follows it). A header read here is plausible when its flags hold no
// bit but the codecs' and 0x40 (no 0x01 other file, no 0x20 no payload), its counts are not
// negative and its payload fits in the rest of the export. Among those:
// - right: offsetInFile is the header's end;
// - stale: offsetInFile lies in the package's export data but elsewhere, by a distance that
//   at least one more such header in the package shares (data moved as a block keep their
//   distances; a lone coincidence in an export's bytes does not count). Headers with flag
//   0x40 point elsewhere by design and are not judged.
#include "check/bulk_check.h"

#include <algorithm>
#include <map>
#include <vector>

#include "check/table_check.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kKnownFlags = 0x02 | 0x10 | 0x40 | 0x80 | 0x100;
constexpr uint32_t kElsewhereFlag = 0x40;
constexpr size_t kHeaderSize = 16;
constexpr size_t kWindow = size_t(4) << 20;   // bytes of one export read at a time
constexpr size_t kMostStale = size_t(1) << 20; // candidates kept: memory stays bounded

uint32_t word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Whether a header that does not point at its payload is still taken for one: flags as
// the engine writes inline payloads (none, zlib, LZO), a payload, and counts that agree (an
// uncompressed payload holds whole elements of at most 256 bytes; a compressed one is no
// more than twice its elements' bytes).
bool staleCandidate(uint32_t flags, uint32_t elements, uint32_t onDisk) {
    if (elements == 0 || onDisk == 0) return false;
    if (flags == 0) return onDisk % elements == 0 && onDisk / elements <= 256;
    if (flags == 0x02 || flags == 0x10) return onDisk / 2 <= elements;
    return false;
}

struct Stale {
    uint32_t exportIndex;
    uint64_t position;   // of the header in the file
    uint32_t offset;     // what it holds
    int64_t distance;    // offset - the header's end
};

}  // namespace

void checkBulkOffsets(FILE* f, uint64_t fileSize, const UpkInfo* info, uint64_t* headers,
                      CheckFindings* out) {
    *headers = 0;
    uint64_t dataStart = fileSize;
    for (uint32_t i = 0; i < info->exportCount; ++i)
        if (info->exportTable[i].serialSize != 0)
            dataStart = std::min<uint64_t>(dataStart, info->exportTable[i].serialOffset);
    std::vector<uint8_t> window;
    std::vector<Stale> stale;
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        const uint64_t size = e.serialSize;
        if (size < kHeaderSize || uint64_t(e.serialOffset) + size > fileSize) continue;
        // Windows overlapping by a header's length less one byte, so every start is seen once.
        for (uint64_t start = 0; start + kHeaderSize <= size;) {
            const size_t take = size_t(std::min<uint64_t>(size - start, kWindow));
            window.resize(take);
            if (readFileAt(f, window.data(), take, e.serialOffset + start) != take) return;
            const uint8_t* p = window.data();
            for (size_t at = 0; at + kHeaderSize <= take; ++at) {
                const uint32_t flags = word(p + at);
                if (flags & ~kKnownFlags) continue;
                const uint32_t elements = word(p + at + 4);
                const uint32_t onDisk = word(p + at + 8);
                if (elements > 0x7FFFFFFFu || onDisk > 0x7FFFFFFFu) continue;
                const uint64_t inExport = start + at;
                if (onDisk > size - inExport - kHeaderSize) continue;
                const uint32_t offset = word(p + at + 12);
                const uint64_t headerEnd = e.serialOffset + inExport + kHeaderSize;
                if (offset == headerEnd) {
                    if (!(flags & kElsewhereFlag)) ++*headers;
                    continue;
                }
                if (!staleCandidate(flags, elements, onDisk)) continue;
                if (offset < dataStart || uint64_t(offset) + onDisk > fileSize) continue;
                if (stale.size() >= kMostStale) continue;
                stale.push_back(Stale{i, headerEnd - kHeaderSize, offset,
                                      int64_t(offset) - int64_t(headerEnd)});
            }
            if (take < kWindow) break;
            start += take - (kHeaderSize - 1);
        }
    }
    std::map<int64_t, uint32_t> shared;
    for (const Stale& s : stale) ++shared[s.distance];
    CheckFinding* current = nullptr;
    for (const Stale& s : stale) {
        if (shared[s.distance] < 2) continue;
        ++*headers;
        if (!current || current->exportNumber != s.exportIndex + 1) {
            CheckFinding f;
            f.kind = kFindBulkOffset;
            f.exportNumber = s.exportIndex + 1;
            f.path = findingPath(info, s.exportIndex);
            f.values[1] = s.position;
            f.values[2] = s.offset;
            out->push_back(f);
            current = &out->back();
        }
        ++current->values[0];
    }
}
