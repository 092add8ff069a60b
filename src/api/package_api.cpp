// The C entry points of the package API (include/kestrune/package.h). Each checks its
// arguments, fills the caller's records up to the size the caller gave, and says every
// failure through its status and the caller's kestrune_error. Built into each host of the
// library (the shared library, the static library), as the legacy entry points are.
#include <cstring>
#include <new>
#include <string>

#include "api/api_records.h"
#include "api/checked_open.h"
#include "api/package_handle.h"
#include "kestrune/package.h"
#include "package/title_layout.h"

namespace {

int ok(kestrune_error* err) { return apiOk(err); }

// Copies `full` into the caller's record of `callerSize` bytes (its size left as given).
template <typename Record>
void giveRecord(const Record& full, Record* out) {
    const size_t size = out->size < sizeof(Record) ? out->size : sizeof(Record);
    std::memcpy(reinterpret_cast<char*>(out) + sizeof(size_t),
                reinterpret_cast<const char*>(&full) + sizeof(size_t), size - sizeof(size_t));
}

template <typename Record>
bool recordFits(const Record* out) {
    return out && out->size >= sizeof(size_t) * 2;
}

std::string numberText(uint32_t number, uint32_t count, const char* table) {
    return std::string("there is no ") + table + " " + std::to_string(number) + ": the package has " +
           std::to_string(count);
}

}  // namespace

int openCheckedPackage(const char* path_utf8, const kestrune_open_options* options,
                       kestrune_package** out, kestrune_error* err, CheckFindings* damage) {
    if (out) *out = nullptr;
    if (!path_utf8 || !out) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument");
    if (options && options->size < sizeof(size_t))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a record too small");
    kestrune_package* handle = new (std::nothrow) kestrune_package;
    if (!handle) return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    std::string message;
    int status;
    try {
        status = openPackageHandle(path_utf8, options, handle, &message, damage);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory to hold the package's tables";
    }
    if (status != KESTRUNE_OK) {
        delete handle;
        return apiError(err, status, message);
    }
    *out = handle;
    return ok(err);
}

extern "C" {

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_open(const char* path_utf8,
                                                             kestrune_package** out,
                                                             kestrune_error* err) {
    return openCheckedPackage(path_utf8, nullptr, out, err, nullptr);
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_open_with(
    const char* path_utf8, const kestrune_open_options* options, kestrune_package** out,
    kestrune_error* err) {
    return openCheckedPackage(path_utf8, options, out, err, nullptr);
}

KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_close(kestrune_package* pkg) {
    delete pkg;
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_summary_get(const kestrune_package* pkg,
                                                                    kestrune_summary* out,
                                                                    kestrune_error* err) {
    if (!pkg || !recordFits(out)) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    const UpkInfo& info = pkg->info;
    kestrune_summary s{};
    s.file_version = info.fileVersion;
    s.licensee_version = info.licenseeVersion;
    s.header_size = info.headerSize;
    s.package_flags = pkg->hasOwnFlags ? pkg->ownFlags : info.packageFlags;
    s.folder_name = pkg->folderName.c_str();
    s.name_count = info.nameCount;
    s.name_offset = info.nameOffset;
    s.export_count = info.exportCount;
    s.export_offset = info.exportOffset;
    s.import_count = info.importCount;
    s.import_offset = info.importOffset;
    s.depends_offset = info.dependsOffset;
    switch (pkg->kind.kind) {
    case kPackageChunks: s.compression_kind = KESTRUNE_COMPRESSION_CHUNKS; break;
    case kPackageWholeFile: s.compression_kind = KESTRUNE_COMPRESSION_WHOLE_FILE; break;
    case kPackageRefused: s.compression_kind = KESTRUNE_COMPRESSION_REFUSED; break;
    default: s.compression_kind = KESTRUNE_COMPRESSION_NONE; break;
    }
    s.compression_method = s.compression_kind == KESTRUNE_COMPRESSION_NONE ? 0 : pkg->kind.method;
    s.chunk_count = s.compression_kind == KESTRUNE_COMPRESSION_CHUNKS ||
                            s.compression_kind == KESTRUNE_COMPRESSION_REFUSED
                        ? pkg->kind.chunkCount
                        : 0;
    s.block_size = pkg->kind.blockSize;
    // Opened for the summary alone, a compressed package's size as its kind says it.
    s.uncompressed_size = pkg->summaryOnly && s.compression_kind != KESTRUNE_COMPRESSION_NONE
                              ? pkg->kind.uncompressedSize
                              : pkg->dataSize;
    s.file_size = pkg->fileSize;
    const TitleLayout* layout = isStandardLayout(info.layout) ? standardLayout() : info.layout;
    s.layout = layout->name;
    s.layout_description = layout->description;
    s.export_records = layout->exports != ExportForm::kByContent ? 0
                       : info.exportLayout == 'B'                ? 17
                       : info.exportLayout == 'A'                ? 18
                                                                 : 0;
    s.compression_flags = info.compressionFlags;
    s.summary_chunk_count = info.chunkCount;
    s.tables_read = pkg->tablesRead ? 1 : 0;
    s.tables_error = pkg->tablesError.c_str();
    s.refusal = pkg->refusal.c_str();
    s.export_data_bytes = pkg->exportDataBytes;
    giveRecord(s, out);
    return ok(err);
}

KESTRUNE_PACKAGE_API uint32_t KESTRUNE_PACKAGE_CALL kestrune_name_count(const kestrune_package* pkg) {
    return pkg ? handleNameCount(pkg) : 0;
}

KESTRUNE_PACKAGE_API const char* KESTRUNE_PACKAGE_CALL kestrune_name(const kestrune_package* pkg,
                                                                     uint32_t index) {
    if (!pkg || index >= handleNameCount(pkg)) return nullptr;
    const std::vector<const char*>* names = handleNames(pkg);
    return names ? (*names)[index] : nullptr;
}

KESTRUNE_PACKAGE_API uint32_t KESTRUNE_PACKAGE_CALL kestrune_import_count(const kestrune_package* pkg) {
    return pkg ? handleImportCount(pkg) : 0;
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_import_info(const kestrune_package* pkg,
                                                                    uint32_t number,
                                                                    kestrune_import* out,
                                                                    kestrune_error* err) {
    if (!pkg || !recordFits(out)) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    const uint32_t count = handleImportCount(pkg);
    if (number == 0 || number > count)
        return apiError(err, KESTRUNE_E_ARGUMENT, numberText(number, count, "import"));
    const std::vector<HandleImport>* imports = handleImports(pkg);
    if (!imports) return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    const ImportEntry& e = pkg->info.importTable[number - 1];
    const HandleImport& h = (*imports)[number - 1];
    kestrune_import r{};
    r.number = number;
    r.object_name = h.objectName;
    r.name_number = e.words[6];
    r.class_package = h.classPackage;
    r.class_name = h.className;
    r.outer = e.words[kImportOuterRef];
    giveRecord(r, out);
    return ok(err);
}

KESTRUNE_PACKAGE_API uint32_t KESTRUNE_PACKAGE_CALL kestrune_export_count(const kestrune_package* pkg) {
    return pkg ? handleExportCount(pkg) : 0;
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_export_info(const kestrune_package* pkg,
                                                                    uint32_t number,
                                                                    kestrune_export* out,
                                                                    kestrune_error* err) {
    if (!pkg || !recordFits(out)) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    if (number == 0 || number > handleExportCount(pkg))
        return apiError(err, KESTRUNE_E_ARGUMENT,
                        numberText(number, handleExportCount(pkg), "export"));
    const std::vector<HandleExport>* texts = handleExports(pkg);
    if (!texts)
        return apiError(err, KESTRUNE_E_MEMORY, "not enough memory to hold the exports' names");
    const ExportEntry& e = pkg->info.exportTable[number - 1];
    const HandleExport& h = (*texts)[number - 1];
    kestrune_export r{};
    r.number = number;
    r.object_name = h.objectName;
    r.name_number = e.rawWords[kExportNameNumber];
    r.class_name = h.className;
    r.outer = e.rawWords[kExportOuterRef];
    r.object_path = h.objectPath;
    r.file = h.file;
    r.fallback = h.fallback ? 1 : 0;
    r.serial_size = e.serialSize;
    r.serial_offset = e.serialOffset;
    // The flags are the two words before the serial size: words 6 and 7 (7 and 8 for 805).
    const int flagsWord = pkg->info.fileVersion == kLayoutAVersion ? 7 : 6;
    r.flags = uint64_t(uint32_t(e.rawWords[flagsWord])) |
              (uint64_t(uint32_t(e.rawWords[flagsWord + 1])) << 32);
    r.fallback_reason = h.fallbackReason;
    r.natural_file = h.naturalFile;
    giveRecord(r, out);
    return ok(err);
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_read_export(const kestrune_package* pkg,
                                                                    uint32_t number, void* buf,
                                                                    size_t cap, size_t* got,
                                                                    kestrune_error* err) {
    if (got) *got = 0;
    if (!pkg || !got) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument");
    if (pkg->tablesOnly)
        return apiError(err, KESTRUNE_E_ARGUMENT,
                        "the package was opened for its tables only: its export data are not read");
    if (number == 0 || number > handleExportCount(pkg))
        return apiError(err, KESTRUNE_E_ARGUMENT,
                        numberText(number, handleExportCount(pkg), "export"));
    const ExportEntry& e = pkg->info.exportTable[number - 1];
    *got = e.serialSize;
    if (e.serialSize == 0) return ok(err);   // no bytes, wherever its offset points
    if (uint64_t(e.serialOffset) + e.serialSize > pkg->dataSize)
        return apiError(err, KESTRUNE_E_DAMAGED,
                        "damaged package: export " + std::to_string(number) +
                            "'s data run past the end of the file");
    if (!buf || cap < e.serialSize)
        return apiError(err, KESTRUNE_E_BUFFER,
                        "the buffer holds " + std::to_string(cap) + " bytes; export " +
                            std::to_string(number) + " has " + std::to_string(e.serialSize));
    if (readHandleData(pkg, buf, e.serialSize, e.serialOffset) != 0)
        return apiError(err, KESTRUNE_E_OPEN,
                        "export " + std::to_string(number) + "'s data cannot be read");
    return ok(err);
}

}  // extern "C"
