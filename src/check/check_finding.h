// What a check of a package finds: plain records, one per fault, with the numbers that
// describe it. The words for each record are made in one place (finding_text.cpp), so that
// `check`, `info`, `list`, `compress` and `patch` say a fault the same way.
#ifndef KESTRUNE_CHECK_FINDING_H
#define KESTRUNE_CHECK_FINDING_H

#include <cstdint>
#include <string>
#include <vector>

#include "decompress/expand_error.h"

enum CheckKind : int {
    kFindSummary = 1,     // the summary ends early: values[0] the file's size
    kFindTable,           // a table cannot be read: detail CheckTable, values[1] CheckTableFault
    kFindExportData,      // an export's data run past the end: offset, size, file size
    kFindExportOverlap,   // an export's data overlap another's: values[0] its number, from 1
    kFindChunkTable,      // the chunk table: detail CheckChunkFault, values per fault
    kFindChunkData,       // a chunk or stream does not expand: `expand` says how
    kFindBulkOffset,      // inline bulk data headers whose offset misses their payload:
                          // values[0] how many, values[1] the first one's position in the
                          // file, values[2] the offset it holds
    kFindSizeFile,        // the .uncompressed_size beside it: detail CheckSizeFault,
                          // values[0] what it says, values[1] the true size
    kFindSummaryOffset,   // a summary offset past the end: detail CheckSummaryOffset,
                          // values[0] the offset, values[1] the file's size
};

enum CheckTable : int { kTableNames = 0, kTableImports = 1, kTableExports = 2 };

enum CheckTableFault : int {
    kTableStartsPastEnd = 0,   // values[0] the offset, values[2] the file's size
    kTableRunsPastEnd = 1,     // the fewest bytes its records take pass the end
    kTableMalformed = 2,       // a record is malformed or runs past the end
    kTableEmpty = 3,           // a count of 0 (names and exports)
};

enum CheckChunkFault : int {
    kChunkTablePastEnd = 0,    // values[0] chunk count, values[1] table end, values[2] file size
    kChunkPastEnd = 1,         // values[0] chunk index, values[1] its end, values[2] file size
    kChunkNotContiguous = 2,   // values[0] chunk index, values[1] where it starts, values[2]
                               // where the one before ends (uncompressed)
    kChunkShort = 3,           // values[0] where the first chunk starts, values[1] where the
                               // last one ends, values[2] a table's offset outside them (all
                               // in the uncompressed form)
    kChunkCountTooLarge = 4,   // values[0] the chunk count
};

enum CheckSizeFault : int {
    kSizeFileNotWholeFile = 0,   // beside a package that is not one compressed stream
    kSizeFileWrongSize = 1,      // values[0] what it says, values[1] the stream's size
    kSizeFileUnreadable = 2,     // not a decimal size, or cannot be read
};

enum CheckSummaryOffset : int {
    kOffsetDepends = 0,   // the only one the summary's fields name (the GUID and thumbnail
                          // tables' offsets lie among its middle bytes, kept raw)
};

struct CheckFinding {
    CheckKind kind = kFindSummary;
    int detail = 0;
    uint32_t exportNumber = 0;   // from 1; 0 when the finding concerns no export
    std::string path;            // the export's path (8-bit bytes, '\\' between levels)
    uint64_t values[3] = {};
    ExpandError expand;          // kFindChunkData
};

using CheckFindings = std::vector<CheckFinding>;

#endif
