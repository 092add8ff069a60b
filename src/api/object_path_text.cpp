// Object paths of exports, see object_path_text.h.
#include "api/object_path_text.h"

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "text/utf8_text.h"

namespace {

// "Name" or "Name_<number - 1>", the number in 32-bit wrap-around as the unpack writes it.
std::string numberedName(const UpkInfo* info, int32_t name, int32_t number) {
    std::string text = nameUtf8Text(info, name);
    if (number != 0) text += "_" + std::to_string(int64_t(int32_t(uint32_t(number) - 1u)));
    return text;
}

}  // namespace

std::string nameUtf8Text(const UpkInfo* info, int32_t index) {
    const char* text = nameText(info, index);
    if (!text) return "(null)";
    return utf8FromLatin1(text, std::char_traits<char>::length(text));
}

std::string exportObjectPath(const UpkInfo* info, uint32_t index) {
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

