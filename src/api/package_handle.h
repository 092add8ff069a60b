// The record behind a kestrune_package handle: the package's tables, held in memory from
// open to close, the texts the API hands out (made once at open, so that the read functions
// only read and any number of threads may call them), and the open file the export data are
// read from with positioned reads. A compressed package is expanded at open into a private
// temporary directory, which closing removes.
#ifndef KESTRUNE_API_PACKAGE_HANDLE_H
#define KESTRUNE_API_PACKAGE_HANDLE_H

#include <cstdio>
#include <string>
#include <vector>

#include "check/check_finding.h"
#include "decompress/package_kind.h"
#include "text/text_format.h"
#include "kestrune/package.h"
#include "package/upk_info.h"

// Where a record's texts begin in kestrune_package::texts.
struct HandleExport {
    size_t objectName = 0;
    size_t className = 0;
    size_t objectPath = 0;
    size_t file = 0;
    size_t naturalFile = 0;
    bool fallback = false;
    const char* fallbackReason = "";
};

struct HandleImport {
    size_t objectName = 0;
    size_t classPackage = 0;
    size_t className = 0;
};

struct kestrune_package {
    KString path;
    KString unpackDirectory;    // the folder an unpack is given (kestrune_open_options), or empty
    KString workDirectory;      // the private directory of the expanded copy, when made
    FILE* data = nullptr;       // the uncompressed form: the package itself or the copy
    uint64_t dataSize = 0;
    uint64_t fileSize = 0;
    PackageKind kind;
    UpkInfo info;               // of the uncompressed form
    bool summaryOnly = false;   // opened with KESTRUNE_OPEN_SUMMARY
    bool toolReading = false;   // read as the tool's info and list read (see openPackageHandle)
    bool tablesRead = false;
    std::string tablesError;    // why they were not (summaryOnly)
    std::string refusal;        // why a refused package is not read (summaryOnly)
    uint32_t ownFlags = 0;      // a chunk-compressed package's own packageFlags
    bool hasOwnFlags = false;
    std::string folderName;
    // Every text the tables hand out, each zero-terminated, made once at open; the records
    // keep where theirs begin.
    std::string texts;
    std::vector<size_t> names;
    std::vector<HandleImport> imports;
    std::vector<HandleExport> exports;

    const char* text(size_t at) const { return texts.c_str() + at; }

    kestrune_package() = default;
    kestrune_package(const kestrune_package&) = delete;
    kestrune_package& operator=(const kestrune_package&) = delete;
    ~kestrune_package();
};

// Opens the package: KESTRUNE_OK, or a status with `message` saying why (the handle then
// holds nothing that needs removing). With `damage`, what the package check finds in the
// uncompressed form (its summary, tables and export data, as `kestrune check` reports them)
// is added there once its summary is read, also when a table then cannot be read.
int openPackageHandle(const char* pathUtf8, const kestrune_open_options* options,
                      kestrune_package* handle, std::string* message,
                      CheckFindings* damage = nullptr);

// Reads `size` bytes at `offset` of the uncompressed form: 0, or -1 when they could not all
// be read.
int readHandleData(const kestrune_package* handle, void* buffer, size_t size, uint64_t offset);

#endif
