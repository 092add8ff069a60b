// Checks of the tables and the export data, see table_check.h.
#include "check/table_check.h"

#include <algorithm>

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/object_path.h"
#include "platform/platform.h"

namespace {

// The fewest bytes one record of each table takes: a name of one byte and its flags, an
// import, an export's fixed words.
constexpr uint64_t kSmallestRecord[3] = {5, kImportRecordSize, kExportFixedSize};

// The first matching cause wins, from an empty table to a malformed one, which is what remains
// when the position and count look possible. With names at offset 980 of a 1000-byte file, 10
// records need at least 50 bytes and run past the end, while 4 need 20, just fit, and are called
// malformed.
void tableFinding(CheckTable table, uint32_t count, uint32_t offset, uint64_t fileSize,
                  CheckFindings* out) {
    CheckFinding f;
    f.kind = kFindTable;
    f.detail = table;
    f.values[0] = offset;
    f.values[2] = fileSize;
    if (count == 0)
        f.values[1] = kTableEmpty;
    else if (offset >= fileSize)
        f.values[1] = kTableStartsPastEnd;
    else if (uint64_t(offset) + uint64_t(count) * kSmallestRecord[table] > fileSize)
        f.values[1] = kTableRunsPastEnd;
    else
        f.values[1] = kTableMalformed;
    out->push_back(f);
}

// `any` marks the first table, because the span's initial start of 0 would otherwise win every
// minimum. The result is one range: tables at 100 to 400 and 600 to 900 give 100 to 900, gap
// included.
void widen(TableSpan* span, bool* any, uint64_t start, uint64_t end) {
    if (!*any) {
        span->start = start;
        span->end = end;
        *any = true;
        return;
    }
    span->start = std::min(span->start, start);
    span->end = std::max(span->end, end);
}

// The end of the table just read, from the stream's position.
uint64_t readEnd(FILE* f, uint64_t start) {
    // A failed or backward position yields an empty range at the table's start instead of a
    // wrapped end.
    const int64_t at = tellFile(f);
    return at > 0 && uint64_t(at) > start ? uint64_t(at) : start;
}

void offsetFinding(CheckSummaryOffset which, uint32_t offset, uint64_t fileSize,
                   CheckFindings* out) {
    // An offset equal to the file's size is accepted: in a file of 1000 bytes, 1000 passes and
    // 1001 is a finding.
    if (offset <= fileSize) return;
    CheckFinding f;
    f.kind = kFindSummaryOffset;
    f.detail = which;
    f.values[0] = offset;
    f.values[1] = fileSize;
    out->push_back(f);
}

}  // namespace

// A failed name or import table does not stop the reading; only the export table decides the
// result. Name and export ends come from the stream position, so readEnd must directly follow each
// read, while import records have a fixed size and their end is calculated.
bool readTablesChecked(FILE* f, uint64_t fileSize, UpkInfo* info, TableSpan* span,
                       CheckFindings* out) {
    bool any = false;
    *span = TableSpan();
    if (readNameTable(f, info) >= 0)
        widen(span, &any, info->nameOffset, readEnd(f, info->nameOffset));
    else
        tableFinding(kTableNames, info->nameCount, info->nameOffset, fileSize, out);
    if (info->importCount != 0) {
        if (readImportTable(f, info) >= 0)
            widen(span, &any, info->importOffset,
                  uint64_t(info->importOffset) + uint64_t(info->importCount) * kImportRecordSize);
        else
            tableFinding(kTableImports, info->importCount, info->importOffset, fileSize, out);
    }
    if (readExportTable(f, info) >= 0) {
        widen(span, &any, info->exportOffset, readEnd(f, info->exportOffset));
        return true;
    }
    tableFinding(kTableExports, info->exportCount, info->exportOffset, fileSize, out);
    return false;
}

std::string findingPath(const UpkInfo* info, uint32_t index) {
    // The path is only an aid to the finding, so a missing name table gives an empty string and
    // the finding is still made.
    if (!info->nameTable || !info->exportTable || index >= info->exportCount) return "";
    char path[kExportPathRoom];
    path[0] = 0;
    exportPath(info, index, path, sizeof path);
    return path;
}

// Works in two passes: exports reaching past the file's end are reported in table order, then the
// remaining ones are sorted by position and swept once for overlaps.
void checkExportData(const UpkInfo* info, uint64_t fileSize, const TableSpan& tables,
                     CheckFindings* out) {
    struct Span {
        uint64_t start, end;
        uint32_t index;
    };
    std::vector<Span> spans;
    spans.reserve(info->exportCount);
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        if (e.serialSize == 0) continue;   // no data: nothing to lie anywhere
        const uint64_t end = uint64_t(e.serialOffset) + e.serialSize;
        if (end > fileSize) {
            CheckFinding f;
            f.kind = kFindExportData;
            f.exportNumber = i + 1;
            f.path = findingPath(info, i);
            f.values[0] = e.serialOffset;
            f.values[1] = e.serialSize;
            f.values[2] = fileSize;
            out->push_back(f);
            // Kept out of the sweep, or its oversized end would make the exports behind it look
            // overlapped.
            continue;
        }
        spans.push_back(Span{e.serialOffset, end, i});
    }
    // Equal starts are ordered by table index, so the result is the same on each run and the later
    // export is the one reported.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.start != b.start ? a.start < b.start : a.index < b.index;
    });
    // Each export is reported once, against the export reaching furthest before it.
    uint64_t reach = 0;
    uint32_t reacher = 0;
    bool first = true;
    for (const Span& s : spans) {
        // Ranges are half-open: an export starting exactly where the tables end does not touch
        // them.
        const bool onTables = tables.end > tables.start && s.start < tables.end &&
                              s.end > tables.start;
        // With exports 1 at 1000 to 5000, 2 at 2000 to 3000 and 3 at 4000 to 4500, both 2 and 3
        // are reported against 1. Comparing 3 only with its neighbour 2, which ends at 3000, would
        // miss it.
        if (onTables || (!first && s.start < reach)) {
            CheckFinding f;
            f.kind = kFindExportOverlap;
            f.exportNumber = s.index + 1;
            f.path = findingPath(info, s.index);
            // Detail 1 means the tables were hit, and the values then hold their range; detail 0
            // means another export, with its number from 1 in values[0]. The tables take
            // precedence when both apply.
            f.detail = onTables ? 1 : 0;
            f.values[0] = onTables ? tables.start : reacher + 1;
            f.values[1] = onTables ? tables.end : 0;
            out->push_back(f);
        }
        if (first || s.end > reach) {
            // Only a strictly further end takes over, so an export nested inside a longer one does
            // not shorten the reach.
            reach = s.end;
            reacher = s.index;
        }
        first = false;
    }
}

void checkSummaryOffsets(const UpkInfo* info, uint64_t fileSize, CheckFindings* out) {
    // The GUID and thumbnail tables' offsets stand among the middle bytes, which this reader
    // keeps as raw bytes without knowing their layout for every version: only dependsOffset
    // is a field it knows.
    offsetFinding(kOffsetDepends, info->dependsOffset, fileSize, out);
}
