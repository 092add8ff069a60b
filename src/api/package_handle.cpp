// Opening a package for the API, see package_handle.h.
#include "api/package_handle.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "api/api_text.h"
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

std::string nameUtf8(const UpkInfo* info, int32_t index) {
    const char* text = nameText(info, index);
    if (!text) return "(null)";
    return utf8FromLatin1(text, std::char_traits<char>::length(text));
}

// "Name" or "Name_<number - 1>", the number in 32-bit wrap-around as the unpack writes it.
std::string numberedName(const UpkInfo* info, int32_t name, int32_t number) {
    std::string text = nameUtf8(info, name);
    if (number != 0) text += "_" + std::to_string(int64_t(int32_t(uint32_t(number) - 1u)));
    return text;
}

// The object path: the names of the outer chain, outermost first, then the object's own,
// joined by '.'. An outer that is an import ends the chain with that import's name; a chain
// that leaves the tables or loops stops where it does.
std::string objectPath(const UpkInfo* info, uint32_t index) {
    const ExportEntry& own = info->exportTable[index];
    std::string path = numberedName(info, own.rawWords[kExportObjectName],
                                    own.rawWords[kExportNameNumber]);
    int32_t outer = own.rawWords[kExportOuterRef];
    for (uint32_t steps = 0; outer != 0 && steps < info->exportCount; ++steps) {
        if (outer > 0) {
            if (uint32_t(outer) > info->exportCount) break;
            const ExportEntry& e = info->exportTable[outer - 1];
            path = numberedName(info, e.rawWords[kExportObjectName],
                                e.rawWords[kExportNameNumber]) + "." + path;
            outer = e.rawWords[kExportOuterRef];
        } else {
            if (outer == INT32_MIN || !info->importTable || uint32_t(-outer) > info->importCount)
                break;
            const ImportEntry& i = info->importTable[-outer - 1];
            path = numberedName(info, i.words[kImportObjectName], i.words[6]) + "." + path;
            break;
        }
    }
    return path;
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

int readTables(kestrune_package* handle, std::string* message) {
    UpkInfo* info = &handle->info;
    FILE* f = handle->data;
    const int64_t size = sizeOfFile(f);
    if (size <= 0) return fail(message, KESTRUNE_E_OPEN, "cannot open package: it could not be read");
    handle->dataSize = uint64_t(size);
    if (seekFile(f, 0) != 0 || readSummary(info, f) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, handle->workDirectory.empty()
                                                     ? summaryFailureText(handle->path)
                                                     : "its expanded copy cannot be read");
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

    handle->names.reserve(info->nameCount);
    for (uint32_t i = 0; i < info->nameCount; ++i) handle->names.push_back(nameUtf8(info, int32_t(i)));

    handle->imports.reserve(info->importCount);
    for (uint32_t i = 0; i < info->importCount; ++i) {
        const ImportEntry& e = info->importTable[i];
        HandleImport record;
        record.objectName = nameUtf8(info, e.words[kImportObjectName]);
        record.classPackage = nameUtf8(info, e.words[0]);
        record.className = nameUtf8(info, e.words[kImportClassName]);
        handle->imports.push_back(std::move(record));
    }
}

// The exports' texts: the names an unpack beside the package gives, by its own rules for the
// destination it derives from the package's path (a destination too long for it: 255
// characters), the object paths, the class names.
void makeExportTexts(const kestrune_package* handle) {
    const UpkInfo* info = &handle->info;
    std::vector<HandleExport>& exports = handle->exportTexts;
    exports.clear();
    handle->exportText.clear();
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    size_t destinationLength = kDestinationChars - 1;
    if (sourceFileName(handle->path.c_str(), sourceFile) == 0 &&
        deriveDestination(handle->path.c_str(), nullptr, sourceFile, destination, &tooLong) == 0)
        destinationLength = textLength(destination);
    std::vector<PlannedName> planned;
    planExportNames(info, destinationLength, &planned);

    exports.reserve(info->exportCount);
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        HandleExport record;
        // names[n] is the text of name n (nameUtf8 of it), made at open.
        const int32_t name = e.rawWords[kExportObjectName];
        record.objectName = name >= 0 && uint32_t(name) < handle->names.size()
                                ? handle->names[size_t(name)].c_str()
                                : "(null)";
        const char* className = classNameText(info, e.rawWords[kExportClassRef]);
        auto known = handle->classNames.find(className);
        if (known == handle->classNames.end()) {
            std::string text = className ? utf8FromLatin1(className,
                                                          std::char_traits<char>::length(className))
                                         : std::string("(null)");
            known = handle->classNames.emplace(className, std::move(text)).first;
        }
        record.className = known->second.c_str();
        record.objectPath = handle->exportText.keep(objectPath(info, i));
        KString file = std::move(planned[i].file);
        for (kchar& c : file)
            if (c == '\\') c = '/';
        record.file = handle->exportText.keep(utf8FromWide(file.c_str(), file.size()));
        record.fallback = planned[i].fallback;
        // What the plan held for this export is not needed again: given back as the
        // records grow, so that both are never held whole at once.
        planned[i] = PlannedName();
        exports.push_back(std::move(record));
    }
}

}  // namespace

const char* TextBlocks::keep(const std::string& text) {
    const size_t size = text.size() + 1;
    char* place;
    if (size > kBlockBytes / 4) {
        // A long text gets a block of its own, put before the last one, which stays the one
        // being filled (with no block yet, used_ already says that a new one is needed).
        std::unique_ptr<char[]> own(new char[size]);
        place = own.get();
        blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
    } else {
        if (used_ + size > kBlockBytes) {
            blocks_.emplace_back(new char[kBlockBytes]);
            used_ = 0;
        }
        place = blocks_.back().get() + used_;
        used_ += size;
    }
    std::memcpy(place, text.c_str(), size);
    return place;
}

void TextBlocks::clear() {
    blocks_.clear();
    used_ = kBlockBytes;
}

kestrune_package::~kestrune_package() {
    if (data) closeFile(data);
    if (!workDirectory.empty()) removeTree(workDirectory.c_str());
}

int openPackageHandle(const char* pathUtf8, kestrune_package* handle, std::string* message) {
    if (!wideFromUtf8(pathUtf8, &handle->path) || handle->path.empty())
        return fail(message, KESTRUNE_E_ARGUMENT, "the path is empty or not UTF-8");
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
        closeFile(f);
        kindError.failure = kExpandRefusedMethod;
        kindError.method = handle->kind.method;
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
    const int tables = readTables(handle, message);
    if (tables != KESTRUNE_OK) return tables;
    makeTexts(handle);
    return KESTRUNE_OK;
}

const std::vector<HandleExport>* handleExports(const kestrune_package* handle) {
    if (handle->exportTextsMade.load(std::memory_order_acquire)) return &handle->exportTexts;
    std::lock_guard<std::mutex> lock(handle->exportTextsLock);
    if (!handle->exportTextsMade.load(std::memory_order_relaxed)) {
        try {
            makeExportTexts(handle);
        } catch (const std::bad_alloc&) {
            handle->exportTexts.clear();
            handle->exportTexts.shrink_to_fit();
            handle->exportText.clear();
            return nullptr;
        }
        handle->exportTextsMade.store(true, std::memory_order_release);
    }
    return &handle->exportTexts;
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
