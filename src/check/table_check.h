// The tables and the export data of an uncompressed package, checked against the file that
// holds them: every table readable within the file, every export's data inside it, no two
// exports' data on the same bytes and none on the tables, and the depends table's offset
// inside it. Each fault is one finding.
#ifndef KESTRUNE_TABLE_CHECK_H
#define KESTRUNE_TABLE_CHECK_H

#include <cstdio>

#include "check/check_finding.h"
#include "package/upk_info.h"

// Where the tables lie, as far as they could be read: [start, end) in the file.
struct TableSpan {
    uint64_t start = 0;
    uint64_t end = 0;
};

// Reads the name, import and export tables into `info` (its summary read, its tables not yet)
// from `f`, `fileSize` bytes long. A table that cannot be read adds a kFindTable finding and
// is left out; an import table of no records is none (a package may import nothing). True
// when the export table was read. `span` receives where the tables that were read lie.
bool readTablesChecked(FILE* f, uint64_t fileSize, UpkInfo* info, TableSpan* span,
                       CheckFindings* out);

// Export data past the end of the file, exports on each other's bytes or on the tables.
// `info` holds its export table; its name and import tables (for the export's path) may be
// absent.
void checkExportData(const UpkInfo* info, uint64_t fileSize, const TableSpan& tables,
                     CheckFindings* out);

// The offsets the summary holds besides its tables' past the end: dependsOffset (the GUID and
// thumbnail tables' offsets lie in the middle bytes, kept raw).
void checkSummaryOffsets(const UpkInfo* info, uint64_t fileSize, CheckFindings* out);

// The export's path for a finding (8-bit bytes); empty when it has none.
std::string findingPath(const UpkInfo* info, uint32_t index);

#endif
