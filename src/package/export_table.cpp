// Export table: exportCount records of 13 words followed by extra words whose number the
// file version's layout gives:
//   A (805):          5 extra words; serial size and offset in words 9 and 10.
//   B (above 536):    4 + word 11; serial size and offset in words 8 and 9.
//   C (536 or below): word 10 != 0: 5 + 3 x word 10, else 5 + word 12; words 8 and 9.
// Counts are computed in 32-bit wrap-around arithmetic from the stored words. The extra
// words of all records share one pool owned by the record (UpkInfo::extraWordPool).
//
// A title layout may name the form itself (title_layout.h); where it says "by content"
// (version 805), a table whose 18-word records do not tile the export data but whose
// standard records (layout B) do is read in layout B. UpkInfo::exportLayout says which.
#include "package/export_table.h"

#include <cstdlib>
#include <cstring>

#include "package/byte_reader.h"
#include "package/layout_confirm.h"
#include "package/title_layout.h"
#include "platform/platform.h"

namespace {

enum Layout { kLayoutA, kLayoutB, kLayoutC };

Layout layoutOf(uint16_t fileVersion) {
    if (fileVersion == kLayoutAVersion) return kLayoutA;
    return fileVersion > kLayoutCMaxVersion ? kLayoutB : kLayoutC;
}

Layout layoutNamed(char letter) {
    return letter == 'A' ? kLayoutA : letter == 'B' ? kLayoutB : kLayoutC;
}

char letterOf(Layout layout) { return layout == kLayoutA ? 'A' : layout == kLayoutB ? 'B' : 'C'; }

// The form the package's layout gives (by content: the 18-word form first).
Layout layoutFor(const UpkInfo* info) {
    if (info->exportLayout) return layoutNamed(info->exportLayout);
    if (info->layout) {
        if (info->layout->exports == ExportForm::kStandard) return kLayoutB;
        if (info->layout->exports == ExportForm::kComponentMap) return kLayoutC;
    }
    return layoutOf(info->fileVersion);
}

uint32_t extraWordCountOf(Layout layout, const int32_t* words) {
    switch (layout) {
    case kLayoutA: return 5;
    case kLayoutB: return 4u + uint32_t(words[11]);
    default:
        return words[10] != 0 ? 5u + 3u * uint32_t(words[10]) : 5u + uint32_t(words[12]);
    }
}

bool reservePool(uint32_t** pool, size_t* room, uint64_t need) {
    if (need <= *room) return true;
    if (need > SIZE_MAX / 8) return false;
    size_t grown = *room ? *room : 1024;
    while (grown < need) grown *= 2;
    uint32_t* bigger = static_cast<uint32_t*>(std::realloc(*pool, grown * sizeof(uint32_t)));
    if (!bigger) return false;
    *pool = bigger;
    *room = grown;
    return true;
}

}  // namespace

int serialSizeWord(uint16_t fileVersion) { return fileVersion == kLayoutAVersion ? 9 : 8; }

int serialSizeWordOf(const UpkInfo* info) { return layoutFor(info) == kLayoutA ? 9 : 8; }

char exportLayoutOf(const UpkInfo* info) { return letterOf(layoutFor(info)); }

namespace {

// The data of the records read so far, while they come in table order back to back.
struct DataRun {
    bool any = false;
    bool inOrder = true;
    uint64_t first = 0;
    uint64_t end = 0;
    void add(uint32_t offset, uint32_t size) {
        if (size == 0 || !inOrder) return;
        if (any && offset != end) inOrder = false;
        if (!any) first = offset;
        any = true;
        end = uint64_t(offset) + size;
    }
    // True: they tile within fileSize (as exportDataTiles says); false: ask it.
    bool tiles(uint64_t fileSize) const {
        return inOrder && (!any || fileSize <= first || end <= fileSize);
    }
};

int32_t readExportTableIn(const PackageSource* source, UpkInfo* info, Layout layout,
                          uint64_t* end, DataRun* run = nullptr) {
    const uint32_t count = info->exportCount;
    if (count == 0 || count > INT32_MAX) return -1;
    const uint64_t available = bytesAfter(source, info->exportOffset);
    if (uint64_t(count) * kExportFixedSize > available) return -1;
    if (uint64_t(count) * sizeof(ExportEntry) > SIZE_MAX) return -1;

    const int sizeWord = layout == kLayoutA ? 9 : 8;
    ExportEntry* table = static_cast<ExportEntry*>(std::calloc(count, sizeof(ExportEntry)));
    uint32_t* pool = nullptr;
    size_t room = 0;
    uint64_t used = 0;   // words of the pool in use
    uint64_t consumed = 0;   // bytes of the table read so far
    StreamReader r{};
    bool ok = table && openStreamReader(r, source, info->exportOffset, available);
    // Extra words go into the pool first; pointers are set once it has stopped moving.
    for (uint32_t i = 0; ok && i < count; ++i) {
        ExportEntry& e = table[i];
        uint8_t record[kExportFixedSize];
        if (!streamRead(r, record, kExportFixedSize)) {
            ok = false;
            break;
        }
        consumed += kExportFixedSize;
        for (int w = 0; w < 13; ++w) e.rawWords[w] = int32_t(loadU32(record + 4 * w));
        e.extraWordCount = extraWordCountOf(layout, e.rawWords);
        const uint64_t extraBytes = uint64_t(e.extraWordCount) * 4;
        // The extra words must lie in the rest of the file (which also refuses a count whose
        // size in bytes does not fit in 32 bits).
        if (extraBytes > UINT32_MAX || extraBytes > available - consumed ||
            !reservePool(&pool, &room, used + e.extraWordCount)) {
            ok = false;
            break;
        }
        uint8_t* raw = reinterpret_cast<uint8_t*>(pool + used);
        if (!streamRead(r, raw, size_t(extraBytes))) {
            ok = false;
            break;
        }
        for (uint32_t k = 0; k < e.extraWordCount; ++k) pool[used + k] = loadU32(raw + 4 * k);
        consumed += extraBytes;
        used += e.extraWordCount;
        e.serialSize = uint32_t(e.rawWords[sizeWord]);
        e.serialOffset = uint32_t(e.rawWords[sizeWord + 1]);
        if (run) run->add(e.serialOffset, e.serialSize);
    }
    closeStreamReader(r);
    if (!ok) {
        std::free(table);
        std::free(pool);
        return -1;
    }
    *end = info->exportOffset + consumed;
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        table[i].extraWords = table[i].extraWordCount ? pool + at : nullptr;
        at += table[i].extraWordCount;
    }
    releaseExportTable(info);
    info->exportTable = table;
    info->extraWordPool = pool;
    info->extraWordPoolWords = size_t(used);
    return int32_t(count);
}

}  // namespace

int32_t readExportTableFrom(const PackageSource* source, UpkInfo* info, uint64_t* end) {
    const bool byContent = info->layout && info->layout->exports == ExportForm::kByContent;
    if (!byContent || info->exportLayout) {
        const Layout layout = layoutFor(info);
        const int32_t rc = readExportTableIn(source, info, layout, end);
        if (rc >= 0 && info->layout) info->exportLayout = letterOf(layout);
        return rc;
    }
    // By content: the 18-word form unless only the standard form tiles the data.
    const uint64_t size = source->size;
    DataRun run;
    const int32_t asA = readExportTableIn(source, info, kLayoutA, end, &run);
    if (asA >= 0 && (run.tiles(size) || exportDataTiles(info, size))) {
        info->exportLayout = 'A';
        return asA;
    }
    UpkInfo trial;
    trial.fileVersion = info->fileVersion;
    trial.exportCount = info->exportCount;
    trial.exportOffset = info->exportOffset;
    uint64_t trialEnd = 0;
    if (readExportTableIn(source, &trial, kLayoutB, &trialEnd) >= 0 &&
        exportDataTiles(&trial, size)) {
        releaseExportTable(info);
        info->exportTable = trial.exportTable;
        info->extraWordPool = trial.extraWordPool;
        info->extraWordPoolWords = trial.extraWordPoolWords;
        trial.exportTable = nullptr;
        trial.extraWordPool = nullptr;
        info->exportLayout = 'B';
        *end = trialEnd;
        return int32_t(info->exportCount);
    }
    // Neither tiles: the standard reading (the 18-word form), as read first.
    if (asA < 0) return -1;
    const int32_t again = readExportTableIn(source, info, kLayoutA, end);
    if (again >= 0) info->exportLayout = 'A';
    return again;
}

int32_t readExportTable(FILE* f, UpkInfo* info) {
    FileSource s;
    uint64_t end = 0;
    if (!openFileSource(&s, f, 0) || readExportTableFrom(&s.source, info, &end) < 0) return -1;
    // The stream stands directly behind the last record.
    if (placeFileSource(&s, end) != 0) return -1;
    return int32_t(info->exportCount);
}
