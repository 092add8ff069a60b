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
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "decompress/package_kind.h"
#include "text/text_format.h"
#include "kestrune/package.h"
#include "package/upk_info.h"

struct HandleExport {
    const char* objectName = "";   // one of the handle's names, or "(null)"
    const char* className = "";    // held by the handle's classNames
    const char* objectPath = "";   // held by the handle's exportText
    const char* file = "";         // held by the handle's exportText
    bool fallback = false;
};

// Zero-terminated texts kept back to back in blocks that never move: one allocation per
// block instead of one per text, so that the texts of a large export table cost little more
// than their characters.
class TextBlocks {
public:
    const char* keep(const std::string& text);
    void clear();

private:
    static constexpr size_t kBlockBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = kBlockBytes;   // in the last block
};

struct HandleImport {
    std::string objectName;
    std::string classPackage;
    std::string className;
};

struct kestrune_package {
    KString path;
    KString workDirectory;      // the private directory of the expanded copy, when made
    FILE* data = nullptr;       // the uncompressed form: the package itself or the copy
    uint64_t dataSize = 0;
    uint64_t fileSize = 0;
    PackageKind kind;
    UpkInfo info;               // of the uncompressed form
    uint32_t ownFlags = 0;      // a chunk-compressed package's own packageFlags
    bool hasOwnFlags = false;
    std::string folderName;
    std::vector<std::string> names;
    std::vector<HandleImport> imports;

    // The exports' texts, made by handleExports at the first call that needs them.
    mutable std::mutex exportTextsLock;
    mutable std::atomic<bool> exportTextsMade{false};
    mutable std::vector<HandleExport> exportTexts;
    mutable TextBlocks exportText;
    mutable std::unordered_map<const char*, std::string> classNames;   // by the table's text

    kestrune_package() = default;
    kestrune_package(const kestrune_package&) = delete;
    kestrune_package& operator=(const kestrune_package&) = delete;
    ~kestrune_package();
};

// Opens the package: KESTRUNE_OK, or a status with `message` saying why (the handle then
// holds nothing that needs removing).
int openPackageHandle(const char* pathUtf8, kestrune_package* handle, std::string* message);

// The exports' texts, one per export in table order, made on the first call; null when
// there is not memory enough to make them (a later call tries again).
const std::vector<HandleExport>* handleExports(const kestrune_package* handle);

// Reads `size` bytes at `offset` of the uncompressed form: 0, or -1 when they could not all
// be read.
int readHandleData(const kestrune_package* handle, void* buffer, size_t size, uint64_t offset);

#endif
