// Searching one package, see package_find.h.
#include "game/package_find.h"

#include <new>

#include "api/object_path_text.h"
#include "api/package_handle.h"
#include "api/plain_messages.h"
#include "package/name_table.h"
#include "package/object_path.h"
#include "text/utf8_text.h"

namespace {

// Stands in for a class name that has no text. It is put in before the class filter runs, so a
// filter of "(null)" finds these objects, and classMatches and keepText never get a null pointer.
const char kNullText[] = "(null)";

// Latin-1 bytes as UTF-8, appended, zero-terminated.
void keepText(std::string* texts, const unsigned char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            texts->push_back(char(b));
        } else {
            // Two bytes cover the rest of Latin-1: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            texts->push_back(char(0xC0 | b >> 6));
            texts->push_back(char(0x80 | (b & 0x3F)));
        }
    }
    texts->push_back(0);
}

void keepText(std::string* texts, const char* text) {
    keepText(texts, reinterpret_cast<const unsigned char*>(text),
             std::char_traits<char>::length(text));
}

// Expects the object's path in result->path still. Offsets are stored instead of pointers because
// texts may move as it grows. With texts empty, the class "Mesh" lies at 0 and takes 5 bytes with
// its zero, so pathAt is 5.
void keep(PackageFindResult* result, uint32_t number, const char* className, uint64_t size) {
    FoundObject found{number, result->texts.size(), 0, size};
    keepText(&result->texts, className);
    found.pathAt = result->texts.size();
    keepText(&result->texts, reinterpret_cast<const unsigned char*>(result->path.data()),
             result->path.size());
    result->found.push_back(found);
}

bool pathMatches(const FindRequest& request, const std::string& path, size_t last) {
    return objectPathMatches(request.pattern, reinterpret_cast<const unsigned char*>(path.data()),
                             path.size(), last);
}

void searchExports(const UpkInfo* info, const FindRequest& request, PackageFindResult* result) {
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        const char* className = classNameText(info, e.rawWords[kExportClassRef]);
        if (!className) className = kNullText;
        // The class is tested before the path is built, so an object of another class costs no
        // walk up its outers.
        if (request.byClass && !classMatches(request.className, className)) continue;
        result->path.clear();
        const size_t last = appendExportPathBytes(info, i, &result->path, &result->chain);
        if (pathMatches(request, result->path, last)) keep(result, i + 1, className, e.serialSize);
    }
}

void searchImports(const UpkInfo* info, const FindRequest& request, PackageFindResult* result) {
    for (uint32_t i = 0; i < info->importCount; ++i) {
        // An import record names its class directly, while an export's class is a reference that
        // classNameText has to resolve.
        const char* className = nameText(info, info->importTable[i].words[kImportClassName]);
        if (!className) className = kNullText;
        if (request.byClass && !classMatches(request.className, className)) continue;
        result->path.clear();
        const size_t last = appendImportPathBytes(info, i, &result->path, &result->chain);
        if (pathMatches(request, result->path, last)) keep(result, i + 1, className, 0);
    }
}

// A table that cannot be read, said as the tool says it for every command (the unpack's
// line for it, in the tool's words): which table, and whether it starts or runs past the
// end of the file.
void sayTableFailure(const char* pathUtf8, std::string* why) {
    // The reason is recognised by its exact wording, so these strings must stay equal to the ones
    // the open reports. Other damage keeps the words it came with, as does a path that does not
    // convert from UTF-8.
    const char* line = *why == "its name table cannot be read"
                           ? "!!!!! ERROR !!!!!:Faild to Read NameTable"
                       : *why == "its import table cannot be read"
                           ? "!!!!! ERROR !!!!!:Faild to Read ImportTable"
                       : *why == "its export table cannot be read"
                           ? "!!!!! ERROR !!!!!:Faild to Read ExportTable"
                           : nullptr;
    KString path;
    if (line && wideFromUtf8(pathUtf8, &path)) *why = plainFailure(kUnpackCall, line, path);
}

}  // namespace

void findInPackage(const char* pathUtf8, const FindRequest& request, PackageFindResult* result) {
    result->status = KESTRUNE_OK;
    result->why.clear();
    result->found.clear();
    result->texts.clear();
    try {
        kestrune_package handle;
        kestrune_open_options options{};
        options.size = sizeof options;
        options.flags = KESTRUNE_OPEN_TABLES;
        // The handle lives only inside this block. The matches are copied into the result as text
        // and numbers, so they outlast it.
        result->status = openPackageHandle(pathUtf8, &options, &handle, &result->why);
        if (result->status == KESTRUNE_E_DAMAGED) sayTableFailure(pathUtf8, &result->why);
        if (result->status != KESTRUNE_OK) return;
        if (request.imports)
            searchImports(&handle.info, request, result);
        else
            searchExports(&handle.info, request, result);
    } catch (const std::bad_alloc&) {
        // Memory can run out halfway through a table. The matches kept so far are dropped, so a
        // failed package never shows a partial list.
        result->status = KESTRUNE_E_MEMORY;
        result->why = "not enough memory to hold the package's tables";
        result->found.clear();
        result->texts.clear();
    }
}
