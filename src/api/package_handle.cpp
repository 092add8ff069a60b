// Opening a package for the API, see package_handle.h.
#include "api/package_handle.h"

#include <cerrno>
#include <new>
#include <cstddef>
#include <cstring>
#include <vector>

#include "api/api_text.h"
#include "api/private_expansion.h"
#include "check/package_check.h"
#include "decompress/package_decompress.h"
#include "decompress/package_expand.h"
#include "decompress/size_file.h"
#include "decompress/table_image.h"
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

// A summary that cannot be read: no package, or (a file that begins with the tag) a damaged
// one.
int failSummary(std::string* message, const KString& path) {
    const std::string why = summaryFailureText(path);
    return fail(message, why.rfind("not a package", 0) == 0 ? KESTRUNE_E_NOT_PACKAGE
                                                            : KESTRUNE_E_DAMAGED,
                why);
}

// Each text is made in a scratch string (`scratch`, its room kept from text to text) and then
// kept in the handle's text blocks: opening a package of 20,000 exports makes a few
// allocations, not a hundred thousand.
void appendLatin1(std::string& scratch, const char* text) {
    while (*text) {
        // A run of ASCII bytes in one piece (names are nearly always ASCII).
        const char* run = text;
        while (*run && uint8_t(*run) < 0x80) ++run;
        scratch.append(text, size_t(run - text));
        text = run;
        if (!*text) break;
        const uint8_t b = uint8_t(*text++);
        scratch.push_back(char(0xC0 | b >> 6));
        scratch.push_back(char(0x80 | (b & 0x3F)));
    }
}

void appendName(std::string& scratch, const UpkInfo* info, int32_t index) {
    const char* text = nameText(info, index);
    appendLatin1(scratch, text ? text : "(null)");
}

// "Name" or "Name_<number - 1>", the number in 32-bit wrap-around as the unpack writes it.
void appendNumberedName(std::string& scratch, const UpkInfo* info, int32_t name, int32_t number) {
    appendName(scratch, info, name);
    if (number != 0) scratch += "_" + std::to_string(int64_t(int32_t(uint32_t(number) - 1u)));
}

// A wide text in UTF-8.
void appendWide(std::string& scratch, const KString& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (uint32_t(text[i]) >= 0x80) {   // the rest through the full conversion
            scratch += utf8FromWide(text.c_str() + i, text.size() - i);
            return;
        }
        scratch.push_back(char(text[i]));
    }
}

// A path of the naming plan ('\\' between levels) in UTF-8 with '/' between levels.
void appendFile(std::string& scratch, const KString& file) {
    const size_t start = scratch.size();
    appendWide(scratch, file);
    for (size_t i = start; i < scratch.size(); ++i)
        if (scratch[i] == '\\') scratch[i] = '/';
}

const char* endText(kestrune_package* handle, std::string& scratch) {
    const char* kept = handle->texts.keep(scratch);
    scratch.clear();
    return kept;
}

// The object path: the names of the outer chain, outermost first, then the object's own,
// joined by '.'. An outer that is an import ends the chain with that import's name; a chain
// that leaves the tables or loops stops where it does. `chain` is scratch room.
void appendObjectPath(std::string& scratch, const UpkInfo* info, uint32_t index,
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
            appendNumberedName(scratch, info, e.rawWords[kExportObjectName],
                               e.rawWords[kExportNameNumber]);
        } else {
            const ImportEntry& i = info->importTable[-ref - 1];
            appendNumberedName(scratch, info, i.words[kImportObjectName], i.words[6]);
        }
        scratch.push_back('.');
    }
    const ExportEntry& own = info->exportTable[index];
    appendNumberedName(scratch, info, own.rawWords[kExportObjectName],
                       own.rawWords[kExportNameNumber]);
}

// Expands the compressed package into a private directory of the system's temporary
// directory; handle->data is then the copy.
int expandHandle(kestrune_package* handle, std::string* message) {
    KString copy;
    const int status = expandIntoPrivateDirectory(handle->path, KT("package.upk"), &handle->kind,
                                                  &handle->workDirectory, &copy, message);
    if (status != KESTRUNE_OK) return status;
    handle->data = openFile(copy.c_str(), "rb");
    if (!handle->data)
        return fail(message, KESTRUNE_E_OPEN, "its expanded copy cannot be read");
    return KESTRUNE_OK;
}

// The tables as a summary-only handle reads them: each in turn, an empty one as one that
// cannot be read, as the tool's info reads them.
int readEveryTable(kestrune_package* handle, const PackageSource* source, std::string* message) {
    UpkInfo* info = &handle->info;
    uint64_t end = 0;
    if (readNameTableFrom(source, info, &end) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its name table cannot be read");
    if (readImportTableFrom(source, info, &end) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its import table cannot be read");
    if (readExportTableFrom(source, info, &end) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its export table cannot be read");
    return KESTRUNE_OK;
}

int readTablesAfterSummary(kestrune_package* handle, const PackageSource* source,
                           std::string* message) {
    UpkInfo* info = &handle->info;
    if (handle->toolReading) return readEveryTable(handle, source, message);
    if (isCompressedPackage(info))
        return fail(message, KESTRUNE_E_DAMAGED,
                    "damaged package: its uncompressed form says it is compressed");
    // A table of no entries is read as none.
    uint64_t end = 0;
    if (info->nameCount && readNameTableFrom(source, info, &end) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its name table cannot be read");
    if (info->importCount && readImportTableFrom(source, info, &end) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its import table cannot be read");
    if (info->exportCount && readExportTableFrom(source, info, &end) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, "its export table cannot be read");
    if (!info->nameTable) info->nameCount = 0;
    if (!info->importTable) info->importCount = 0;
    if (!info->exportTable) info->exportCount = 0;
    return KESTRUNE_OK;
}

// The summary and the tables of the uncompressed form in `source`; `expanded` when it is
// not the package file itself. *summaryRead says whether the summary was.
int readTablesFrom(kestrune_package* handle, const PackageSource* source, bool expanded,
                   std::string* message, bool* summaryRead) {
    UpkInfo* info = &handle->info;
    *summaryRead = false;
    if (source->size == 0)
        return fail(message, KESTRUNE_E_OPEN, "cannot open package: it could not be read");
    handle->dataSize = source->size;
    if (readSummaryFrom(info, source, nullptr) < 0)
        return fail(message, KESTRUNE_E_DAMAGED, expanded ? "its expanded copy cannot be read"
                                                          : summaryFailureText(handle->path));
    *summaryRead = true;
    return readTablesAfterSummary(handle, source, message);
}

int readTables(kestrune_package* handle, std::string* message, CheckFindings* damage) {
    UpkInfo* info = &handle->info;
    FILE* f = handle->data;
    bool summaryRead = false;
    if (handle->tablesOnly) {
        // Nothing reads the file after the tables: they are read with positioned reads.
        WindowedFileSource windowed;
        const bool opened = openWindowedFileSource(&windowed, f) && windowed.source.size > 0;
        const int status =
            opened ? readTablesFrom(handle, &windowed.source, !handle->workDirectory.empty(),
                                    message, &summaryRead)
                   : fail(message, KESTRUNE_E_OPEN, "cannot open package: it could not be read");
        closeWindowedFileSource(&windowed);
        return status;
    }
    FileSource file;
    if (!openFileSource(&file, f, 0) || sizeOfFile(f) <= 0)
        return fail(message, KESTRUNE_E_OPEN, "cannot open package: it could not be read");
    const int status = readTablesFrom(handle, &file.source, !handle->workDirectory.empty(),
                                      message, &summaryRead);
    if (!summaryRead) return status;
    // The tool's list checks a package whose summary holds something; its info any.
    if (damage && (handle->summaryOnly || info->summaryEnd != 0)) {
        // The check reads the file on its own, after the tables: they are read in order.
        UpkInfo checked;
        checkUncompressedForm(f, handle->dataSize, &checked, damage);
    }
    return status;
}

// The summary and tables of a compressed package opened for its tables only: read from its
// image (decompress/table_image.h), which reads and decodes only the chunks or blocks that
// hold them. A failure of what the image reads is said as the expansion says it.
int readCompressedTables(kestrune_package* handle, FILE* f, std::string* message) {
    TableImage image;
    image.trace = handle->trace;
    if (handle->kind.kind == kPackageChunks) {
        if (openChunkImage(&image, f, handle->kind.method) != 0)
            return fail(message, expansionStatus(image.error),
                        expandFailureText(image.error, handle->path));
        handle->ownFlags = image.own.packageFlags;
        handle->hasOwnFlags = true;
    } else {
        // The size file beside a whole-file package must agree, as for its expansion.
        ExpandError sizeError;
        uint64_t promised = 0;
        const int sizeFile = readSizeFile(handle->path, &promised);
        if (sizeFile < 0) {
            sizeError.failure = kExpandSizeFile;
            sizeError.sizeFileUnreadable = true;
        } else if (sizeFile > 0 && promised != handle->kind.uncompressedSize) {
            sizeError.failure = kExpandSizeFile;
            sizeError.expected = promised;
            sizeError.found = handle->kind.uncompressedSize;
        }
        if (sizeError.failure != kExpandOk)
            return fail(message, expansionStatus(sizeError),
                        expandFailureText(sizeError, handle->path));
        if (openWholeFileImage(&image, f) != 0)
            return fail(message, expansionStatus(image.error),
                        expandFailureText(image.error, handle->path));
    }
    std::string tablesMessage;
    bool summaryRead = false;
    const int status = readTablesFrom(handle, &image.source, true, &tablesMessage, &summaryRead);
    if (image.error.failure != kExpandOk)
        return fail(message, expansionStatus(image.error),
                    expandFailureText(image.error, handle->path));
    if (status != KESTRUNE_OK) return fail(message, status, tablesMessage);
    return KESTRUNE_OK;
}

// The folder name as the API hands it out.
void makeFolderText(kestrune_package* handle) {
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
}

// The names' and the imports' texts.
void makeTableTexts(kestrune_package* handle) {
    const UpkInfo* info = &handle->info;
    std::string scratch;
    handle->names.reserve(info->nameCount);
    for (uint32_t i = 0; i < info->nameCount; ++i) {
        appendName(scratch, info, int32_t(i));
        handle->names.push_back(endText(handle, scratch));
    }

    handle->imports.reserve(info->importCount);
    for (uint32_t i = 0; i < info->importCount; ++i) {
        const ImportEntry& e = info->importTable[i];
        HandleImport record;
        appendName(scratch, info, e.words[kImportObjectName]);
        record.objectName = endText(handle, scratch);
        appendName(scratch, info, e.words[0]);
        record.classPackage = endText(handle, scratch);
        appendName(scratch, info, e.words[kImportClassName]);
        record.className = endText(handle, scratch);
        handle->imports.push_back(record);
    }
}

// The texts made at open: the folder name, the names, the imports' (those two at first use
// for a table-only handle).
void makeTexts(kestrune_package* handle) {
    makeFolderText(handle);
    if (handle->tablesOnly) return;
    makeTableTexts(handle);
    handle->tableTextsMade.store(true, std::memory_order_release);
}

// Makes the names' and imports' texts of a table-only handle once; false when there is not
// memory enough (nothing is kept then).
bool haveTableTexts(const kestrune_package* handle) {
    if (handle->tableTextsMade.load(std::memory_order_acquire)) return true;
    // As for the exports' texts (handleExports): guarded by the lock, only read once made.
    kestrune_package* own = const_cast<kestrune_package*>(handle);
    std::lock_guard<std::mutex> lock(own->exportTextsLock);
    if (!own->tableTextsMade.load(std::memory_order_relaxed)) {
        try {
            makeTableTexts(own);
        } catch (const std::bad_alloc&) {
            own->names = std::vector<const char*>();
            own->imports = std::vector<HandleImport>();
            return false;
        }
        own->tableTextsMade.store(true, std::memory_order_release);
    }
    return true;
}

// The exports' records and texts, made at the first call that needs them: the names an
// unpack gives, by its own rules for the destination it derives from the package's path and
// the folder it is given (a destination too long for it: 255 characters), the object paths,
// the class names.
void makeExportTexts(kestrune_package* handle) {
    const UpkInfo* info = &handle->info;
    std::string scratch;
    handle->exports.clear();
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    size_t destinationLength = kDestinationChars - 1;
    const kchar* given =
        handle->unpackDirectory.empty() ? nullptr : handle->unpackDirectory.c_str();
    if (sourceFileName(handle->path.c_str(), sourceFile) == 0 &&
        deriveDestination(handle->path.c_str(), given, sourceFile, destination, &tooLong) == 0)
        destinationLength = textLength(destination);
    std::vector<PlannedName> planned;
    planExportNames(info, destinationLength, &planned);

    handle->exports.reserve(info->exportCount);
    std::vector<int32_t> chain;
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        HandleExport record;
        appendName(scratch, info, e.rawWords[kExportObjectName]);
        record.objectName = endText(handle, scratch);
        const char* className = classNameText(info, e.rawWords[kExportClassRef]);
        appendLatin1(scratch, className ? className : "(null)");
        record.className = endText(handle, scratch);
        appendObjectPath(scratch, info, i, &chain);
        record.objectPath = endText(handle, scratch);
        appendFile(scratch, planned[i].file);
        record.file = endText(handle, scratch);
        appendWide(scratch, planned[i].natural);
        record.naturalFile = endText(handle, scratch);
        record.fallback = planned[i].fallback;
        record.fallbackReason = planned[i].fallback ? planned[i].reason : "";
        handle->exports.push_back(record);
    }
}

// What a handle whose tables were read gives: their figures, and the texts (not for a
// summary-only handle: no names planned, no texts made).
void finishTables(kestrune_package* handle) {
    handle->tablesRead = true;
    for (uint32_t i = 0; i < handle->info.exportCount; ++i)
        handle->exportDataBytes += handle->info.exportTable[i].serialSize;
    if (handle->summaryOnly) {
        makeFolderText(handle);
        return;
    }
    makeTexts(handle);
}

// What readPlainTables returns when the first look does not settle the file as an
// uncompressed package: the classifier then tells (every status is 0 or negative).
constexpr int kNotPlain = 1;

// A table-only open of an uncompressed package: its kind, summary and tables read by
// position (two reads of the file for most packages: the first 4 KiB, then the tables),
// without the classifier's reads of the stream. kNotPlain for every other file; else the
// open's status, the file closed.
int readPlainTables(kestrune_package* handle, FILE* f, int64_t size, std::string* message) {
    if (size <= 0) return kNotPlain;
    // The summary from a first read of 4 KiB (nearly every summary fits); then the tables,
    // read ahead to where the summary says the export table ends (dependsOffset, behind
    // every table in the packages the engine and kestrune write), in one read. The summary
    // is read again into the handle, from the bytes at hand, as every open reads it.
    constexpr size_t kSummaryWindow = 4096;
    WindowedFileSource windowed;
    int status = kNotPlain;
    if (openWindowedFileSource(&windowed, f, size, kSummaryWindow)) {
        UpkInfo look;
        PackageKind kind;
        switch (lookAtSummary(&windowed.source, &look, &kind)) {
        case SummaryLook::kNoPackage: status = failSummary(message, handle->path); break;
        case SummaryLook::kPlain: {
            handle->kind = kind;
            windowed.windowRoom = WindowedFileSource::kWindowBytes;
            if (look.dependsOffset > look.nameOffset && look.dependsOffset > look.importOffset &&
                look.dependsOffset > look.exportOffset && look.dependsOffset <= uint64_t(size))
                windowed.readAheadEnd = look.dependsOffset;
            bool summaryRead = false;
            status = readTablesFrom(handle, &windowed.source, false, message, &summaryRead);
            break;
        }
        case SummaryLook::kOther:
        case SummaryLook::kUndecided: break;
        }
    }
    closeWindowedFileSource(&windowed);
    if (status == kNotPlain) return status;
    closeFile(f);
    if (status == KESTRUNE_OK) finishTables(handle);
    return status;
}

}  // namespace

const char* TextBlocks::keep(const std::string& text) {
    constexpr size_t kBlockSize = 256 * 1024;
    const size_t need = text.size() + 1;
    if (need > left_) {
        const size_t size = need > kBlockSize / 4 ? need : kBlockSize;
        blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
        char* block = blocks_.back().get();
        if (size != kBlockSize) {   // a long text in a block of its own; the open one stays
            std::memcpy(block, text.c_str(), need);
            return block;
        }
        next_ = block;
        left_ = size;
    }
    char* kept = next_;
    std::memcpy(kept, text.c_str(), need);
    next_ += need;
    left_ -= need;
    return kept;
}

kestrune_package::~kestrune_package() {
    if (data) closeFile(data);
    if (!workDirectory.empty()) removeTree(workDirectory.c_str());
}

int openPackageHandle(const char* pathUtf8, const kestrune_open_options* options,
                      kestrune_package* handle, std::string* message, CheckFindings* damage) {
    if (!wideFromUtf8(pathUtf8, &handle->path) || handle->path.empty())
        return fail(message, KESTRUNE_E_ARGUMENT, "the path is empty or not UTF-8");
    const uint32_t flags = options && options->size >= offsetof(kestrune_open_options, flags) +
                                                            sizeof options->flags
                               ? options->flags
                               : 0;
    handle->summaryOnly = (flags & KESTRUNE_OPEN_SUMMARY) != 0;
    // The tool's reading (damage) reads the whole package.
    handle->tablesOnly = !handle->summaryOnly && !damage && (flags & KESTRUNE_OPEN_TABLES) != 0;
    if (options && options->size >= offsetof(kestrune_open_options, unpack_directory) +
                                         sizeof options->unpack_directory &&
        options->unpack_directory &&
        (!wideFromUtf8(options->unpack_directory, &handle->unpackDirectory) ||
         handle->unpackDirectory.empty()))
        return fail(message, KESTRUNE_E_ARGUMENT, "the unpack directory is empty or not UTF-8");
    FILE* f = nullptr;
    if (handle->tablesOnly) {
        // Opened once: the file's status is looked at only when the file opens, and what
        // is wrong is then said as below (the same look at the path, made again).
        f = openFile(handle->path.c_str(), "rb");
        PathStatus status{};
        if (!f || statPath(handle->path.c_str(), &status) != 0 || status.isDirectory ||
            status.size == 0 || status.size > 0xFFFFFFFFu) {
            if (f) closeFile(f);
            f = nullptr;
            const std::string openFailure = openFailureText(handle->path);
            if (!openFailure.empty()) return fail(message, KESTRUNE_E_OPEN, openFailure);
        }
    } else {
        const std::string openFailure = openFailureText(handle->path);
        if (!openFailure.empty()) return fail(message, KESTRUNE_E_OPEN, openFailure);
    }
    if (!f) f = openFile(handle->path.c_str(), "rb");
    if (!f)
        return fail(message, KESTRUNE_E_OPEN, "cannot open package: " + systemReasonText(errno));
    const int64_t size = sizeOfFile(f);
    handle->fileSize = size > 0 ? uint64_t(size) : 0;
    if (handle->tablesOnly) {
        const int plain = readPlainTables(handle, f, size, message);
        if (plain != kNotPlain) return plain;
    }
    ExpandError kindError;
    bool classified = classifyPackage(f, &handle->kind, &kindError) == 0;
    // Read for its tables, a whole-file stream may end after its leading blocks.
    if (!classified && handle->tablesOnly && handle->kind.kind == kPackageWholeFile) {
        PackageKind cut;
        if (classifyCutStream(f, &cut) == 0) {
            handle->kind = cut;
            classified = true;
        }
    }
    const bool toolReading = handle->summaryOnly || damage;
    handle->toolReading = toolReading;
    if (!classified && toolReading && handle->kind.kind != kPackageWholeFile) {
        // The tool's reading: a summary says itself whether it can be read, and the check
        // says what is wrong with a package whose kind cannot be told.
        handle->kind = PackageKind();
        handle->kind.fileSize = handle->fileSize;
        if (seekFile(f, 0) != 0 || readSummary(&handle->info, f) < 0) {
            closeFile(f);
            return failSummary(message, handle->path);
        }
        if (isCompressedPackage(&handle->info)) {
            // Chunks whose table cannot be read: only the summary is there to show.
            closeFile(f);
            if (damage) checkPackageStructure(handle->path.c_str(), damage);
            if (handle->summaryOnly) {
                makeFolderText(handle);
                return KESTRUNE_OK;
            }
            return failSummary(message, handle->path);
        }
    } else if (!classified) {
        closeFile(f);
        if (kindError.failure == kExpandNotPackage) return failSummary(message, handle->path);
        if (kindError.failure == kExpandRead)
            return fail(message, KESTRUNE_E_OPEN, "cannot open package: it could not be read");
        return fail(message, KESTRUNE_E_DAMAGED, expandFailureText(kindError, handle->path));
    }
    if (handle->summaryOnly && (handle->kind.kind == kPackageChunks ||
                                handle->kind.kind == kPackageRefused)) {
        // The package's own summary; its tables lie in chunks that are not expanded.
        const bool read = seekFile(f, 0) == 0 && readSummary(&handle->info, f) >= 0;
        closeFile(f);
        if (!read) {
            return failSummary(message, handle->path);
        }
        if (handle->kind.kind == kPackageRefused) {
            refusalError(handle->kind, &kindError);
            handle->refusal = expandFailureText(kindError, handle->path);
        }
        handle->tablesError.clear();
        if (damage) checkPackageStructure(handle->path.c_str(), damage);
        makeFolderText(handle);
        return KESTRUNE_OK;
    }
    if (handle->kind.kind == kPackageRefused) {
        // Why the title's packages are not read: its codec, or its encrypted tables.
        closeFile(f);
        refusalError(handle->kind, &kindError);
        if (damage) checkPackageStructure(handle->path.c_str(), damage);
        return fail(message, KESTRUNE_E_UNSUPPORTED, expandFailureText(kindError, handle->path));
    }
    if (handle->tablesOnly && handle->kind.kind != kPackageUncompressed) {
        const int status = readCompressedTables(handle, f, message);
        closeFile(f);
        if (status != KESTRUNE_OK) return status;
        finishTables(handle);
        return KESTRUNE_OK;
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
        if (expanded != KESTRUNE_OK) {
            // What the chunk table says is wrong, where it can be read without decoding.
            if (damage && handle->kind.kind == kPackageChunks)
                checkPackageStructure(handle->path.c_str(), damage);
            return expanded;
        }
    }
    std::string tablesMessage;
    const int tables = readTables(handle, &tablesMessage, damage);
    if (tables != KESTRUNE_OK) {
        // A summary-only handle keeps a summary whose tables cannot be read.
        if (!handle->summaryOnly || handle->info.summaryEnd == 0)
            return fail(message, tables, tablesMessage);
        handle->tablesError = tablesMessage;
        makeFolderText(handle);
        return KESTRUNE_OK;
    }
    if (handle->tablesOnly) {
        // No export data are read from a handle opened for its tables.
        closeFile(handle->data);
        handle->data = nullptr;
    }
    finishTables(handle);
    return KESTRUNE_OK;
}

uint32_t handleExportCount(const kestrune_package* handle) {
    return handle->summaryOnly ? 0 : handle->info.exportCount;
}

const std::vector<HandleExport>* handleExports(const kestrune_package* handle) {
    if (handle->exportTextsMade.load(std::memory_order_acquire)) return &handle->exports;
    // The handle is made by kestrune_open, never a const object; what this adds to it is
    // guarded by the lock and only read once made.
    kestrune_package* own = const_cast<kestrune_package*>(handle);
    std::lock_guard<std::mutex> lock(own->exportTextsLock);
    if (!own->exportTextsMade.load(std::memory_order_relaxed)) {
        if (handleExportCount(own) != 0) {
            try {
                makeExportTexts(own);
            } catch (const std::bad_alloc&) {
                own->exports = std::vector<HandleExport>();
                return nullptr;
            }
        }
        own->exportTextsMade.store(true, std::memory_order_release);
    }
    return &handle->exports;
}

uint32_t handleNameCount(const kestrune_package* handle) {
    return handle->tableTextsMade.load(std::memory_order_acquire) || !handle->tablesOnly
               ? uint32_t(handle->names.size())
               : handle->info.nameCount;
}

uint32_t handleImportCount(const kestrune_package* handle) {
    return handle->tableTextsMade.load(std::memory_order_acquire) || !handle->tablesOnly
               ? uint32_t(handle->imports.size())
               : handle->info.importCount;
}

const std::vector<const char*>* handleNames(const kestrune_package* handle) {
    return handle->tablesOnly && !haveTableTexts(handle) ? nullptr : &handle->names;
}

const std::vector<HandleImport>* handleImports(const kestrune_package* handle) {
    return handle->tablesOnly && !haveTableTexts(handle) ? nullptr : &handle->imports;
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
