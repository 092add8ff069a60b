// The record behind a kestrune_package handle: the package's tables, held in memory from
// open to close, the texts the API hands out, and the open file the export data are read
// from with positioned reads. A compressed package is expanded at open into a private
// temporary directory, which closing removes.
//
// The names, the imports' texts and the folder name are made at open. The exports' texts
// (object paths, the planned file names) are made once, when first asked for: planning the
// file names of every export costs as much as reading the tables several times over, and a
// host that only reads export data never needs them. Made under a lock, then only read, so
// that any number of threads may call the read functions.
#ifndef KESTRUNE_API_PACKAGE_HANDLE_H
#define KESTRUNE_API_PACKAGE_HANDLE_H

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "check/check_finding.h"
#include "decompress/package_kind.h"
#include "text/text_format.h"
#include "kestrune/package.h"
#include "package/upk_info.h"

// Where a record's texts begin in kestrune_package::exportPool.
struct HandleExport {
    size_t objectName = 0;
    size_t className = 0;
    size_t objectPath = 0;
    size_t file = 0;
    size_t naturalFile = 0;
    bool fallback = false;
    const char* fallbackReason = "";
};

// Where a record's texts begin in kestrune_package::texts.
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
    uint32_t ownFlags = 0;      // a chunk-compressed package's own packageFlags
    bool hasOwnFlags = false;
    std::string folderName;
    // Every text the tables hand out, each zero-terminated, made once at open; the records
    // keep where theirs begin.
    std::string texts;
    std::vector<size_t> names;
    std::vector<HandleImport> imports;
    // The exports' records and their texts (a pool of their own, so that the pointers the
    // names and imports handed out stay put), made by handleExports at the first call
    // that needs them.
    mutable std::mutex exportTextsLock;
    mutable std::atomic<bool> exportTextsMade{false};
    mutable std::string exportPool;
    mutable std::vector<HandleExport> exports;

    const char* text(size_t at) const { return texts.c_str() + at; }
    const char* exportText(size_t at) const { return exportPool.c_str() + at; }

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

// The exports' records, one per export in table order, made on the first call; null when
// there is not memory enough to make them (a later call tries again).
const std::vector<HandleExport>* handleExports(const kestrune_package* handle);

// Reads `size` bytes at `offset` of the uncompressed form: 0, or -1 when they could not all
// be read.
int readHandleData(const kestrune_package* handle, void* buffer, size_t size, uint64_t offset);

#endif
