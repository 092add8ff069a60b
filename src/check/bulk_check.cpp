// Bulk data offsets, see bulk_check.h. The headers are found by the bulk data scanner
// (bulkdata/bulk_data_scan.h) in each export's bytes as they lie in the package. Among the
// inline headers that point into the export data, one that does not point at its own end
// (and has the shape of an engine's inline payload, see judged) is reported when at least
// one more such header in the package is off by the same distance
// (data moved as a block keep their distances: every header behind a grown export is off by
// its growth), so that a chance pattern in an export's bytes is not taken for a stale header.
//
// An export is scanned whole, on the pool's threads, one export per thread at a time; one
// larger than kWhole is scanned in windows of 2 x kWhole bytes, each window judging only the
// headers in its first kWhole bytes, so memory stays bounded whatever the exports' sizes.
#include "check/bulk_check.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "bulkdata/bulk_data_scan.h"
#include "check/table_check.h"
#include "platform/platform.h"
#include "workers/thread_count.h"

namespace {

constexpr uint64_t kWhole = uint64_t(16) << 20;
constexpr size_t kMostStale = size_t(1) << 20;   // candidates kept: memory stays bounded

// Whether a header that does not point at its payload is judged at all: flags as the engine
// writes inline payloads (none, zlib, LZO), a payload of at least one byte, and counts that
// agree (a stored payload holds whole elements of at most 256 bytes; a compressed one is no
// more than twice its elements), and an offset whose low 16 bits are not all zero: arrays of
// small 16-bit numbers read two bytes off give exactly such words (n << 16) in every field,
// while a real offset is one of 65536 positions. Chance patterns rarely pass all of this.
bool judged(const BulkDataHeader& h) {
    if (h.elementCount <= 0 || h.sizeOnDisk <= 0 || (h.offsetInFile & 0xFFFF) == 0) return false;
    const uint32_t elements = uint32_t(h.elementCount);
    const uint32_t onDisk = uint32_t(h.sizeOnDisk);
    if (h.flags == 0) return onDisk % elements == 0 && onDisk / elements <= 256;
    if (h.flags == 0x02 || h.flags == 0x10) return onDisk / 2 <= elements;
    return false;
}

struct Piece {
    uint32_t exportIndex;
    uint64_t start;    // within the export
    uint64_t judged;   // headers starting in [start, start + judged) are this piece's
    uint64_t length;   // bytes read from start
};

struct Stale {
    uint32_t exportIndex;
    uint64_t position;   // of the header in the file
    uint32_t offset;     // what it holds
    int64_t distance;    // offset - the header's end
};

struct ScanShared {
    FILE* file;
    uint64_t dataBegin;
    uint64_t dataEnd;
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
               std::vector<BulkDataHeader>& found, ScanResult* result, size_t mostStale) {
    const ExportEntry& e = shared.info->exportTable[piece.exportIndex];
    buffer.resize(size_t(piece.length));
    const uint64_t at = uint64_t(e.serialOffset) + piece.start;
    if (readFileAt(shared.file, buffer.data(), buffer.size(), at) != buffer.size()) {
        shared.failed = true;
        return;
    }
    const BulkDataScope scope{at, shared.dataBegin, shared.dataEnd};
    scanBulkDataHeaders(buffer.data(), buffer.size(), scope, false, &found);
    for (const BulkDataHeader& h : found) {
        if (h.position >= piece.judged) break;
        if (h.kind == kBulkElsewhere || !h.inExportData) continue;
        if (h.kind == kBulkOwnPayload) {
            ++result->headers;
            continue;
        }
        if (!judged(h) || result->stale.size() >= mostStale) continue;
        ++result->headers;
        const uint64_t end = at + h.position + kBulkHeaderSize;
        result->stale.push_back(Stale{piece.exportIndex, end - kBulkHeaderSize, h.offsetInFile,
                                      int64_t(h.offsetInFile) - int64_t(end)});
    }
}

void scanWorker(ScanShared* shared, ScanResult* result, size_t mostStale) {
    std::vector<uint8_t> buffer;
    std::vector<BulkDataHeader> found;
    for (;;) {
        const size_t i = shared->next.fetch_add(1);
        if (i >= shared->pieces->size() || shared->failed) return;
        scanPiece(*shared, (*shared->pieces)[i], buffer, found, result, mostStale);
    }
}

}  // namespace

void checkBulkOffsets(FILE* f, uint64_t fileSize, const UpkInfo* info, uint64_t* headers,
                      CheckFindings* out) {
    *headers = 0;
    uint64_t dataBegin = fileSize;
    uint64_t dataEnd = 0;
    std::vector<Piece> pieces;
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        const uint64_t size = e.serialSize;
        if (size == 0 || uint64_t(e.serialOffset) + size > fileSize) continue;
        dataBegin = std::min<uint64_t>(dataBegin, e.serialOffset);
        dataEnd = std::max<uint64_t>(dataEnd, e.serialOffset + size);
        if (size < kBulkHeaderSize) continue;
        for (uint64_t start = 0; start < size; start += kWhole) {
            const uint64_t length = std::min<uint64_t>(size - start, 2 * kWhole);
            pieces.push_back(Piece{i, start, std::min<uint64_t>(kWhole, length), length});
            if (length == size - start) break;
        }
    }
    if (pieces.empty() || std::fflush(f) != 0) return;

    ScanShared shared;
    shared.file = f;
    shared.dataBegin = dataBegin;
    shared.dataEnd = dataEnd;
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
    std::sort(stale.begin(), stale.end(),
              [](const Stale& a, const Stale& b) { return a.position < b.position; });
    std::map<int64_t, uint32_t> byDistance;
    for (const Stale& s : stale) ++byDistance[s.distance];
    CheckFinding* current = nullptr;
    for (const Stale& s : stale) {
        if (byDistance[s.distance] < 2) {
            --*headers;   // a chance pattern, not a header
            continue;
        }
        if (!current || current->exportNumber != s.exportIndex + 1) {
            CheckFinding finding;
            finding.kind = kFindBulkOffset;
            finding.exportNumber = s.exportIndex + 1;
            finding.path = findingPath(info, s.exportIndex);
            finding.values[1] = s.position;
            finding.values[2] = s.offset;
            out->push_back(finding);
            current = &out->back();
        }
        ++current->values[0];
    }
}
