// Opening a package for the API, see package_handle.h.
#include "api/package_handle.h"

#include <cerrno>
#include <cstddef>
#include <new>
#include <vector>

#include "api/api_text.h"
#include "check/package_check.h"
#include "decompress/package_decompress.h"
#include "decompress/package_expand.h"
#include "naming/unpack_names.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/object_path.h"
#include "package/summary.h"
#include "platform/platform.h"
#include "unpack/destination.h"

namespace {

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

// The texts are appended to the handle's pool, each followed by a zero byte; a record keeps
// where its texts begin. One pool instead of a string per text: opening a package of
// 20,000 exports then makes a few allocations, not a hundred thousand.
void appendLatin1(std::string& pool, const char* text) {
    for (; *text; ++text) {
        const uint8_t b = uint8_t(*text);
        if (b < 0x80) {
            pool.push_back(char(b));
        } else {
            pool.push_back(char(0xC0 | b >> 6));
            pool.push_back(char(0x80 | (b & 0x3F)));
        }
    }
}

void appendName(std::string& pool, const UpkInfo* info, int32_t index) {
    const char* text = nameText(info, index);
    appendLatin1(pool, text ? text : "(null)");
}

// "Name" or "Name_<number - 1>", the number in 32-bit wrap-around as the unpack writes it.
void appendNumberedName(std::string& pool, const UpkInfo* info, int32_t name, int32_t number) {
    appendName(pool, info, name);
    if (number != 0) pool += "_" + std::to_string(int64_t(int32_t(uint32_t(number) - 1u)));
}

// A path of the naming plan ('\\' between levels) in UTF-8 with '/' between levels.
void appendFile(std::string& pool, const KString& file) {
    const size_t start = pool.size();
    for (size_t i = 0; i < file.size(); ++i) {
        if (uint32_t(file[i]) >= 0x80) {   // the rest through the full conversion
            pool += utf8FromWide(file.c_str() + i, file.size() - i);
            break;
        }
        pool.push_back(char(file[i]));
    }
    for (size_t i = start; i < pool.size(); ++i)
        if (pool[i] == '\\') pool[i] = '/';
}

size_t endText(std::string& pool, size_t start) {
    pool.push_back(0);
    return start;
}

// The object path: the names of the outer chain, outermost first, then the object's own,
// joined by '.'. An outer that is an import ends the chain with that import's name; a chain
// that leaves the tables or loops stops where it does. `chain` is scratch room.
void appendObjectPath(std::string& pool, const UpkInfo* info, uint32_t index,
                      std::vector<int32_t>* chain) {
    chain->clear();
    int32_t outer = info->exportTable[index].rawWords[kExportOuterRef];
    for (uint32_t steps = 0; outer != 0 && steps < info->exportCount; ++steps) {
        if (outer > 0) {
            if (uint32_t(outer) > info->exportCount) break;
            chain->push_back(outer);
            outer = info->exportTable[outer - 1].rawWords[kExportOuterRef];
        } else {
            if (outer == INT32_MIN || !info->importTable || uint32_t(-outer) > info->importCount)
                break;
            chain->push_back(outer);
            break;
        }
    }
    for (size_t k = chain->size(); k-- > 0;) {
        const int32_t ref = (*chain)[k];
        if (ref > 0) {
            const ExportEntry& e = info->exportTable[ref - 1];
            appendNumberedName(pool, info, e.rawWords[kExportObjectName],
                               e.rawWords[kExportNameNumber]);
        } else {
            const ImportEntry& i = info->importTable[-ref - 1];
            appendNumberedName(pool, info, i.words[kImportObjectName], i.words[6]);
        }
        pool.push_back('.');
    }
    const ExportEntry& own = info->exportTable[index];
    appendNumberedName(pool, info, own.rawWords[kExportObjectName], own.rawWords[kExportNameNumber]);
}

// Expands the compressed package into a private directory of the system's temporary
// directory; handle->data is then the copy.
int expandHandle(kestrune_package* handle, std::string* message) {
    std::vector<kchar> temporary(1040);
    if (temporaryDirectory(temporary.data(), temporary.size()) != 0)
        return fail(message, KESTRUNE_E_MEMORY, "there is no temporary directory to expand it in");
    std::vector<kchar> work(1040);
    if (makePrivateDirectory(temporary.data(), work.data(), work.size()) != 0)
        return fail(message, KESTRUNE_E_MEMORY,
                    "cannot make a temporary directory in " +
                        utf8FromWide(temporary.data(), textLength(temporary.data())));
    handle->workDirectory = work.data();
    const KString copy = handle->workDirectory + KT("/package.upk");
    ExpandError error;
    const int result = expandPackageToFile(handle->path.c_str(), copy.c_str(), &handle->kind, &error);
    if (result != kExpandWritten) {
        const int status = error.failure == kExpandRefusedMethod ? KESTRUNE_E_UNSUPPORTED
                           : error.failure == kExpandNoMemory || error.failure == kExpandWrite
                               ? KESTRUNE_E_MEMORY
                           : error.failure == kExpandRead ? KESTRUNE_E_OPEN
                                                          : KESTRUNE_E_DAMAGED;
        return fail(message, status, expandFailureText(error, handle->path));
    }
    handle->data = openFile(copy.c_str(), "rb");
    if (!handle->data)
        return fail(message, KESTRUNE_E_OPEN, "its expanded copy cannot be read");
    return KESTRUNE_OK;
}

int readTablesAfterSummary(kestrune_package* handle, std::string* message) {
    UpkInfo* info = &handle->info;
    FILE* f = handle->data;
    if (isCompressedPackage(info))
        return fail(message, KESTRUNE_E_DAMAGED,
                    "damaged package: its uncompressed form says it is compressed");
    // A table of no entries is read as none.
    if (info->nameCount && readNameTable(f, info) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its name table cannot be read");
    if (info->importCount && readImportTable(f, info) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its import table cannot be read");
    if (info->exportCount && readExportTable(f, info) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its export table cannot be read");
    if (!info->nameTable) info->nameCount = 0;
    if (!info->importTable) info->importCount = 0;
    if (!info->exportTable) info->exportCount = 0;
    return KESTRUNE_OK;
}

int readTables(kestrune_package* handle, std::string* message, CheckFindings* damage) {
    UpkInfo* info = &handle->info;
    FILE* f = handle->data;
    const int64_t size = sizeOfFile(f);
    if (size <= 0) return fail(message, KESTRUNE_E_OPEN, "cannot open package: it could not be read");
    handle->dataSize = uint64_t(size);
    if (seekFile(f, 0) != 0 || readSummary(info, f) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, handle->workDirectory.empty()
                                                     ? summaryFailureText(handle->path)
                                                     : "its expanded copy cannot be read");
    const int status = readTablesAfterSummary(handle, message);
    if (damage) {
        // The check reads the file on its own, after the tables: they are read in order.
        UpkInfo checked;
        checkUncompressedForm(f, handle->dataSize, &checked, damage);
    }
    return status;
}

// The texts made at open: the folder name, the names, the imports'.
void makeTexts(kestrune_package* handle) {
    const UpkInfo* info = &handle->info;
    if (info->folderNameWide && info->folderName) {
        // Stored as UTF-16 units, up to the first zero unit.
        KString units;
        for (uint32_t i = 0; i + 1 < info->folderNameLength; i += 2) {
            const kchar unit = kchar(info->folderName[i] | info->folderName[i + 1] << 8);
            if (unit == 0) break;
            units.push_back(unit);
        }
        handle->folderName = utf8FromWide(units.c_str(), units.size());
    } else {
        size_t folder = 0;
        while (folder < info->folderNameLength && info->folderName && info->folderName[folder])
            ++folder;
        handle->folderName = utf8FromLatin1(reinterpret_cast<const char*>(info->folderName), folder);
    }

    std::string& pool = handle->texts;
    // About what the texts take: a name's bytes; the pool grows beyond that where they are
    // longer.
    pool.reserve(size_t(info->nameCount) * 12 + size_t(info->importCount) * 32);
    handle->names.reserve(info->nameCount);
    for (uint32_t i = 0; i < info->nameCount; ++i) {
        const size_t at = pool.size();
        appendName(pool, info, int32_t(i));
        handle->names.push_back(endText(pool, at));
    }

    handle->imports.reserve(info->importCount);
    for (uint32_t i = 0; i < info->importCount; ++i) {
        const ImportEntry& e = info->importTable[i];
        HandleImport record;
        size_t at = pool.size();
        appendName(pool, info, e.words[kImportObjectName]);
        record.objectName = endText(pool, at);
        at = pool.size();
        appendName(pool, info, e.words[0]);
        record.classPackage = endText(pool, at);
        at = pool.size();
        appendName(pool, info, e.words[kImportClassName]);
        record.className = endText(pool, at);
        handle->imports.push_back(record);
    }
}

// The exports' texts, in a pool of their own, made at the first call that needs them: the
// names an unpack gives, by its own rules for the destination it derives from the package's
// path and the folder it is given (a destination too long for it: 255 characters), the
// object paths, the class names.
void makeExportTexts(const kestrune_package* handle) {
    const UpkInfo* info = &handle->info;
    std::string& pool = handle->exportPool;
    pool.clear();
    handle->exports.clear();
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    size_t destinationLength = kDestinationChars - 1;
    const kchar* given = handle->unpackDirectory.empty() ? nullptr : handle->unpackDirectory.c_str();
    if (sourceFileName(handle->path.c_str(), sourceFile) == 0 &&
        deriveDestination(handle->path.c_str(), given, sourceFile, destination, &tooLong) == 0)
        destinationLength = textLength(destination);
    std::vector<PlannedName> planned;
    planExportNames(info, destinationLength, &planned);

    // The pool made once at about its size, while the plan is still held (growing it then
    // would hold both copies on top of the plan): for each export its file and natural
    // file, an object path about as long as the natural one, and its two names with the
    // five zero bytes (20 bytes cover most); where texts are longer, it grows.
    size_t room = 0;
    for (const PlannedName& p : planned) room += p.file.size() + 2 * p.natural.size() + 20;
    pool.reserve(room);
    handle->exports.reserve(info->exportCount);
    std::vector<int32_t> chain;
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        HandleExport record;
        size_t at = pool.size();
        appendName(pool, info, e.rawWords[kExportObjectName]);
        record.objectName = endText(pool, at);
        at = pool.size();
        const char* className = classNameText(info, e.rawWords[kExportClassRef]);
        appendLatin1(pool, className ? className : "(null)");
        record.className = endText(pool, at);
        at = pool.size();
        appendObjectPath(pool, info, i, &chain);
        record.objectPath = endText(pool, at);
        at = pool.size();
        appendFile(pool, planned[i].file);
        record.file = endText(pool, at);
        at = pool.size();
        appendFile(pool, planned[i].natural);
        record.naturalFile = endText(pool, at);
        record.fallback = planned[i].fallback;
        record.fallbackReason = planned[i].fallback ? planned[i].reason : "";
        handle->exports.push_back(record);
    }
}

}  // namespace

kestrune_package::~kestrune_package() {
    if (data) closeFile(data);
    if (!workDirectory.empty()) removeTree(workDirectory.c_str());
}

int openPackageHandle(const char* pathUtf8, const kestrune_open_options* options,
                      kestrune_package* handle, std::string* message, CheckFindings* damage) {
    if (!wideFromUtf8(pathUtf8, &handle->path) || handle->path.empty())
        return fail(message, KESTRUNE_E_ARGUMENT, "the path is empty or not UTF-8");
    if (options && options->size >= offsetof(kestrune_open_options, unpack_directory) +
                                         sizeof options->unpack_directory &&
        options->unpack_directory &&
        (!wideFromUtf8(options->unpack_directory, &handle->unpackDirectory) ||
         handle->unpackDirectory.empty()))
        return fail(message, KESTRUNE_E_ARGUMENT, "the unpack directory is empty or not UTF-8");
    const std::string openFailure = openFailureText(handle->path);
    if (!openFailure.empty()) return fail(message, KESTRUNE_E_OPEN, openFailure);
    FILE* f = openFile(handle->path.c_str(), "rb");
    if (!f)
        return fail(message, KESTRUNE_E_OPEN, "cannot open package: " + systemReasonText(errno));
    const int64_t size = sizeOfFile(f);
    handle->fileSize = size > 0 ? uint64_t(size) : 0;
    ExpandError kindError;
    if (classifyPackage(f, &handle->kind, &kindError) != 0) {
        closeFile(f);
        if (kindError.failure == kExpandNotPackage) {
            // A file that begins with the tag is a damaged package, not none.
            const std::string why = summaryFailureText(handle->path);
            return fail(message, why.rfind("not a package", 0) == 0 ? KESTRUNE_E_NOT_PACKAGE
                                                                    : KESTRUNE_E_DAMAGED,
                        why);
        }
        if (kindError.failure == kExpandRead)
            return fail(message, KESTRUNE_E_OPEN, "cannot open package: it could not be read");
        return fail(message, KESTRUNE_E_DAMAGED, expandFailureText(kindError, handle->path));
    }
    if (handle->kind.kind == kPackageRefused) {
        // Why the title's packages are not read: its codec, or its encrypted tables.
        closeFile(f);
        refusalError(handle->kind, &kindError);
        return fail(message, KESTRUNE_E_UNSUPPORTED, expandFailureText(kindError, handle->path));
    }
    if (handle->kind.kind == kPackageUncompressed) {
        handle->data = f;
    } else {
        // A chunk-compressed package's own summary is readable: its flags are the package's.
        UpkInfo own;
        if (handle->kind.kind == kPackageChunks && seekFile(f, 0) == 0 && readSummary(&own, f) >= 0) {
            handle->ownFlags = own.packageFlags;
            handle->hasOwnFlags = true;
        }
        closeFile(f);
        const int expanded = expandHandle(handle, message);
        if (expanded != KESTRUNE_OK) return expanded;
    }
    const int tables = readTables(handle, message, damage);
    if (tables != KESTRUNE_OK) return tables;
    makeTexts(handle);
    return KESTRUNE_OK;
}

const std::vector<HandleExport>* handleExports(const kestrune_package* handle) {
    if (handle->exportTextsMade.load(std::memory_order_acquire)) return &handle->exports;
    std::lock_guard<std::mutex> lock(handle->exportTextsLock);
    if (!handle->exportTextsMade.load(std::memory_order_relaxed)) {
        try {
            makeExportTexts(handle);
        } catch (const std::bad_alloc&) {
            handle->exports = std::vector<HandleExport>();
            handle->exportPool = std::string();
            return nullptr;
        }
        handle->exportTextsMade.store(true, std::memory_order_release);
    }
    return &handle->exports;
}

int readHandleData(const kestrune_package* handle, void* buffer, size_t size, uint64_t offset) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const size_t got = readFileAt(handle->data, out, size, offset);
        if (got == 0) return -1;
        out += got;
        size -= got;
        offset += got;
    }
    return 0;
}
