// Writing one export's serial data to its file in the destination directory (the current
// directory), under its natural name or its fallback name ".<n>\<n><extension>".
#ifndef KESTRUNE_EXPORT_EXTRACT_H
#define KESTRUNE_EXPORT_EXTRACT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "interface/run_log.h"
#include "package/export_naming.h"
#include "package/upk_info.h"
#include "unpack/directory_chain.h"
#include "unpack/name_set.h"

constexpr size_t kNameLimit = 260;   // destination, '\\' and natural name must stay below
// The output streams' buffer where the C runtime needs one to write an export in a single
// write: one allocation per writer instead of one per file, and room enough that a small
// export leaves in a single write at the close.
constexpr size_t kStreamBufferSize = 64 * 1024;

// A file name as the written-names set compares it: case folded, '/' as '\\', hashed once.
struct NameKey {
    char text[kExportPathRoom];
    size_t length = 0;
    uint32_t hash = 0;
};

// What one unpack carries from export to export.
struct ExportExtraction {
    uint64_t packageSize = 0;      // bytes of the package stream
    // Where the package stream stands after the last export read (unknown at the start):
    // exports laid back to back need no positioning between them.
    uint64_t streamPosition = ~uint64_t(0);
    uint8_t* buffer = nullptr;     // the data of one export, grown to the largest so far
    size_t bufferSize = 0;
    char* streamBuffer = nullptr;  // lent to every output stream in turn
    DirectoryCache directories;
    // Every name written in this unpack, case folded with '/' as '\\', so that no export
    // replaces another's file (the file system may ignore letter case).
    NameSet namesWritten;
    NameKey key;                     // the key of the name last looked up
    const UpkInfo* info = nullptr;   // whose exports' names namesWritten refers to
    ExportName scratchName;          // a written name formed again to compare
    NameKey scratchKey;
    // Per export number: whether its fallback directory ".<n>" was in the destination before
    // this unpack began (index 0 unused). All set when the directory could not be listed.
    std::vector<uint8_t> fallbackExisted;

    ExportExtraction() = default;
    ExportExtraction(const ExportExtraction&) = delete;
    ExportExtraction& operator=(const ExportExtraction&) = delete;
    ~ExportExtraction();
};

// Prepares the extraction of every export of `info` from `package` into the current
// directory: lists it once for fallback directories of an earlier unpack.
void beginExtraction(ExportExtraction* state, const UpkInfo* info, FILE* package);

// Writes export number n (1 to exportCount) and prints its messages. `destination` is the
// destination as derived (its length counts toward the name limit). 0, or -1 after the
// error line (the data cannot be read, no file can be opened, the write fails).
int extractExport(const UpkInfo* info, FILE* package, RunLog* log, const kchar* destination,
                  uint32_t n, ExportExtraction* state);

// --- The steps of extractExport, shared with the parallel unpack ---------------------------
// The comparison key of a file name: letters folded as the file system folds them (ASCII and
// the Latin-1 letters that byte-widened names can hold), '/' taken as '\\', hashed once.
void formKey(const kchar* name, NameKey* key);
// Forms the name's key in state->key and looks it up among the names written.
bool isWritten(ExportExtraction* state, const kchar* name);
// Remembers the name whose key state->key holds as export n's (natural or fallback) name.
// 0, or -1 when the name cannot be remembered (no memory).
int markWritten(ExportExtraction* state, uint32_t n, bool fallback);
// Once export n's file is written, state->key holding its name's key: the name remembered
// (markWritten), and a fallback file that an earlier unpack left for a natural name removed.
// 0, or -1 after the error line.
int recordWrittenExport(ExportExtraction* state, uint32_t n, const ExportName& name,
                        bool fallback, RunLog* log);
// writeWholeFile's result for the file `chosen`: 0 for a file written, else -1 after the
// error line (the file could not be opened, or not all of it written).
int reportFileWritten(int written, const kchar* chosen, RunLog* log);
// The fallback step: makes ".<n>" (its result does not matter: the open that follows tells)
// and prints the message with the fallback name.
void takeFallback(const ExportName& name, RunLog* log, const kchar* message,
                  ExportExtraction* state);
// Makes the directory part of a natural name (what lies before its last backslash). False
// when a level cannot be made.
bool makeDirectoryPart(const ExportName& name, ExportExtraction* state);

#endif
