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
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "check/table_check.h"
#include "platform/platform.h"
#include "workers/thread_count.h"

namespace {

constexpr uint32_t kKnownFlags = 0x02 | 0x10 | 0x40 | 0x80 | 0x100;
constexpr uint32_t kElsewhereFlag = 0x40;
constexpr size_t kHeaderSize = 16;
constexpr uint64_t kPiece = uint64_t(1) << 20; // header starts scanned in one piece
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

// One piece of an export's data: the scan of its header starts [start, start + length),
// reading up to 15 bytes further inside the export.
struct Piece {
    uint32_t exportIndex;
    uint64_t start;
    uint64_t length;
};

struct ScanShared {
    FILE* file;
    uint64_t fileSize;
    uint64_t dataStart;
    const UpkInfo* info;
    const std::vector<Piece>* pieces;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
};

struct ScanResult {
    uint64_t headers = 0;
    std::vector<Stale> stale;
};

void scanPiece(ScanShared& shared, const Piece& piece, std::vector<uint8_t>& buffer,
               ScanResult* result, size_t mostStale) {
    const ExportEntry& e = shared.info->exportTable[piece.exportIndex];
    const uint64_t size = e.serialSize;
    const size_t take = size_t(std::min<uint64_t>(size - piece.start, piece.length + kHeaderSize - 1));
    buffer.resize(take);
    if (readFileAt(shared.file, buffer.data(), take, e.serialOffset + piece.start) != take) {
        shared.failed = true;
        return;
    }
    const uint8_t* p = buffer.data();
    for (size_t at = 0; at + kHeaderSize <= take; ++at) {
        uint32_t flags;
        std::memcpy(&flags, p + at, 4);   // little-endian hosts only build this tool
        if (flags & ~kKnownFlags) continue;
        flags = word(p + at);
        const uint32_t elements = word(p + at + 4);
        const uint32_t onDisk = word(p + at + 8);
        if (elements > 0x7FFFFFFFu || onDisk > 0x7FFFFFFFu) continue;
        const uint64_t inExport = piece.start + at;
        if (onDisk > size - inExport - kHeaderSize) continue;
        const uint32_t offset = word(p + at + 12);
        const uint64_t headerEnd = e.serialOffset + inExport + kHeaderSize;
        if (offset == headerEnd) {
            if (!(flags & kElsewhereFlag)) ++result->headers;
            continue;
        }
        if (!staleCandidate(flags, elements, onDisk)) continue;
        if (offset < shared.dataStart || uint64_t(offset) + onDisk > shared.fileSize) continue;
        if (result->stale.size() >= mostStale) continue;
        result->stale.push_back(Stale{piece.exportIndex, headerEnd - kHeaderSize, offset,
                                      int64_t(offset) - int64_t(headerEnd)});
    }
}

void scanWorker(ScanShared* shared, ScanResult* result, size_t mostStale) {
    std::vector<uint8_t> buffer;
    for (;;) {
        const size_t i = shared->next.fetch_add(1);
        if (i >= shared->pieces->size() || shared->failed) return;
        scanPiece(*shared, (*shared->pieces)[i], buffer, result, mostStale);
    }
}

}  // namespace

void checkBulkOffsets(FILE* f, uint64_t fileSize, const UpkInfo* info, uint64_t* headers,
                      CheckFindings* out) {
    *headers = 0;
    uint64_t dataStart = fileSize;
    std::vector<Piece> pieces;
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        if (e.serialSize == 0) continue;
        dataStart = std::min<uint64_t>(dataStart, e.serialOffset);
        if (e.serialSize < kHeaderSize || uint64_t(e.serialOffset) + e.serialSize > fileSize)
            continue;
        const uint64_t starts = e.serialSize - kHeaderSize + 1;
        for (uint64_t start = 0; start < starts; start += kPiece)
            pieces.push_back(Piece{i, start, std::min<uint64_t>(kPiece, starts - start)});
    }
    if (std::fflush(f) != 0) return;

    ScanShared shared;
    shared.file = f;
    shared.fileSize = fileSize;
    shared.dataStart = dataStart;
    shared.info = info;
    shared.pieces = &pieces;
    const uint32_t threads =
        uint32_t(std::max<size_t>(1, std::min<size_t>(poolThreads(), pieces.size())));
    std::vector<ScanResult> results(threads);
    std::vector<std::thread> workers;
    const size_t mostStale = kMostStale / threads;
    for (uint32_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(scanWorker, &shared, &results[t], mostStale);
        } catch (...) {
            break;   // fewer threads: the others take the pieces
        }
    }
    scanWorker(&shared, &results[0], mostStale);
    for (std::thread& w : workers) w.join();

    std::vector<Stale> stale;
    for (ScanResult& r : results) {
        *headers += r.headers;
        stale.insert(stale.end(), r.stale.begin(), r.stale.end());
    }
    std::sort(stale.begin(), stale.end(), [](const Stale& a, const Stale& b) {
        return a.position < b.position;
    });
    std::map<int64_t, uint32_t> shared_;
    for (const Stale& s : stale) ++shared_[s.distance];
    CheckFinding* current = nullptr;
    for (const Stale& s : stale) {
        if (shared_[s.distance] < 2) continue;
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
