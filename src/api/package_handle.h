// The record behind a kestrune_package handle: the package's tables, held in memory from
// open to close, the texts the API hands out, and the open file the export data are read
// from with positioned reads. A compressed package is expanded at open into a private
// temporary directory, which closing removes; opened for its tables only
// (KESTRUNE_OPEN_TABLES) it is not: its summary and tables are read from the chunks or blocks
// that hold them (decompress/table_image.h), and the handle keeps no file.
//
// The names, the imports' texts and the folder name are made at open (a table-only handle
// makes the first two, too, at the first call that asks for them). The exports' texts
// (object paths, the planned file names) are made once, when first asked for: planning the
// file names of every export costs as much as reading the tables several times over, and a
// host that only reads export data never needs them. Made under a lock, then only read, so
// that any number of threads may call the read functions.
#ifndef KESTRUNE_API_PACKAGE_HANDLE_H
#define KESTRUNE_API_PACKAGE_HANDLE_H

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "check/check_finding.h"
#include "decompress/package_kind.h"
#include "decompress/table_image.h"
#include "text/text_format.h"
#include "kestrune/package.h"
#include "package/upk_info.h"

// A record's texts, kept in the handle's text blocks.
struct HandleExport {
    const char* objectName = "";
    const char* className = "";
    const char* objectPath = "";
    const char* file = "";
    const char* naturalFile = "";
    bool fallback = false;
    const char* fallbackReason = "";
};

struct HandleImport {
    const char* objectName = "";
    const char* classPackage = "";
    const char* className = "";
};

// Texts kept for a handle's life, each zero-terminated, in blocks that never move: a few
// allocations for a package of any size, and no copy of all of them as a growing buffer
// would make.
class TextBlocks {
public:
    const char* keep(const std::string& text);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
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
    bool tablesOnly = false;    // opened with KESTRUNE_OPEN_TABLES (and not the above)
    TableImageTrace* trace = nullptr;   // set before the open: what a tables-only open of a
                                        // compressed package read (tests, fuzz target)
    bool toolReading = false;   // read as the tool's info and list read (see openPackageHandle)
    bool tablesRead = false;
    uint64_t exportDataBytes = 0;   // the serial sizes added up, when the tables were read
    std::string tablesError;    // why they were not (summaryOnly)
    std::string refusal;        // why a refused package is not read (summaryOnly)
    uint32_t ownFlags = 0;      // a chunk-compressed package's own packageFlags
    bool hasOwnFlags = false;
    std::string folderName;
    // Every text the tables hand out, made once: the names' and imports' at open (see
    // tableTextsMade), the exports' (with their records) by handleExports at the first call
    // that needs them.
    TextBlocks texts;
    std::vector<const char*> names;
    std::vector<HandleImport> imports;
    std::vector<HandleExport> exports;
    std::mutex exportTextsLock;   // guards the texts made after the open (and `texts` then)
    std::atomic<bool> exportTextsMade{false};
    // A handle opened for its tables only makes the names' and imports' texts too at the
    // first call that needs them (handleNames, handleImports): a search of many packages
    // reads the tables' records and never asks for them.
    std::atomic<bool> tableTextsMade{false};

    kestrune_package() = default;
    kestrune_package(const kestrune_package&) = delete;
    kestrune_package& operator=(const kestrune_package&) = delete;
    ~kestrune_package();
};

// Opens the package: KESTRUNE_OK, or a status with `message` saying why (the handle then
// holds nothing that needs removing). With `damage`, what the package check finds in the
// uncompressed form (its summary, tables and export data, as `kestrune check` reports them)
// is added there once its summary is read, also when a table then cannot be read, or, where
// the chunks are not expanded or cannot be, what it finds in the chunk table. With `damage`
// or KESTRUNE_OPEN_SUMMARY the package is read as the tool's info and list read it: an empty
// table is one that cannot be read, and a file whose kind cannot be told is read by what its
// summary says.
int openPackageHandle(const char* pathUtf8, const kestrune_open_options* options,
                      kestrune_package* handle, std::string* message,
                      CheckFindings* damage = nullptr);

// The number of exports the handle gives (none for a summary-only handle).
uint32_t handleExportCount(const kestrune_package* handle);

// The exports' records, one per export in table order, their texts made on the first call;
// null when there is not memory enough to make them (a later call tries again).
const std::vector<HandleExport>* handleExports(const kestrune_package* handle);

// The names' texts and the imports' records in table order, made at open or (a table-only
// handle) on the first call; null when there is not memory enough to make them (a later call
// tries again). The counts are known without them.
uint32_t handleNameCount(const kestrune_package* handle);
uint32_t handleImportCount(const kestrune_package* handle);
const std::vector<const char*>* handleNames(const kestrune_package* handle);
const std::vector<HandleImport>* handleImports(const kestrune_package* handle);

// Reads `size` bytes at `offset` of the uncompressed form: 0, or -1 when they could not all
// be read.
int readHandleData(const kestrune_package* handle, void* buffer, size_t size, uint64_t offset);

#endif
