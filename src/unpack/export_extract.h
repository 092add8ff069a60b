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

#endif
