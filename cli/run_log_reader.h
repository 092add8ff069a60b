// What the tool learns from a library run log as it arrives: how many exports are done of
// how many, the package's size, how many exports took their fallback name, and the last
// error line. The log is 8-bit text; pieces may end in the middle of a line.
#ifndef KESTRUNE_RUN_LOG_READER_H
#define KESTRUNE_RUN_LOG_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

struct RunLogState {
    uint32_t exportsDone = 0;     // the number of the last "Unpacking"/"PackingFile" line
    uint32_t exportsTotal = 0;    // from "Read ExportTable(n)" or the progress lines
    uint64_t packageBytes = 0;    // from "SourceFile:\t... Size:n" (unpack)
    uint32_t fallbacks = 0;       // exports written under their fallback name
    bool expanding = false;       // "Decompressing..." seen, no export done yet
    bool finished = false;        // "Done.." (unpack) or "Done" (repack) was seen
    std::string lastError;        // the last error line, without its line end
    std::string pending;          // the start of a line whose end has not arrived
    uint32_t lastFallbackExport = 0;
    // The tool's repack: "Bulk data offsets moved:M in E exports" and each header left as
    // it was (its export's number and position, the first few kept).
    bool bulkReported = false;
    uint32_t bulkMoved = 0;
    uint32_t bulkExports = 0;
    uint32_t bulkUnplaced = 0;
    std::string bulkUnplacedFirst;   // "export 5 at 288, export 7 at 16"
};

// Takes the next piece of the log.
void readRunLog(RunLogState* state, const char* data, size_t size);
// The log has ended: a last line without line end is taken as well (the unpack's
// "!!!!! ERROR !!!!!:File:%s is cant'open" has none).
void finishRunLog(RunLogState* state);

#endif
