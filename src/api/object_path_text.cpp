// Object paths of exports and imports, see object_path_text.h.
#include "api/object_path_text.h"

#include <cstring>

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "text/utf8_text.h"

namespace {

const char kNullText[] = "(null)";

// "Name" or "Name_<number - 1>", the number in 32-bit wrap-around as the unpack writes it.
void appendNumberedName(std::string* out, const UpkInfo* info, int32_t name, int32_t number) {
    const char* text = nameText(info, name);
    out->append(text ? text : kNullText);
    if (number == 0) return;
    const int32_t shown = int32_t(uint32_t(number) - 1u);
    uint32_t magnitude = shown < 0 ? 0u - uint32_t(shown) : uint32_t(shown);
    char digits[12];
    size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (shown < 0) digits[sizeof digits - 1 - n++] = '-';
    out->push_back('_');
    out->append(digits + sizeof digits - n, n);
}

// The name of the object a reference designates (k > 0 export k - 1, k < 0 import -k - 1);
// the reference is inside the tables.
void appendObjectName(std::string* out, const UpkInfo* info, int32_t ref) {
    if (ref > 0) {
        const ExportEntry& e = info->exportTable[ref - 1];
        appendNumberedName(out, info, e.rawWords[kExportObjectName], e.rawWords[kExportNameNumber]);
    } else {
        const ImportEntry& i = info->importTable[-ref - 1];
        appendNumberedName(out, info, i.words[kImportObjectName], i.words[6]);
    }
}

bool refInTables(const UpkInfo* info, int32_t ref) {
    if (ref > 0) return info->exportTable && uint32_t(ref) <= info->exportCount;
    return ref < 0 && ref != INT32_MIN && info->importTable && uint32_t(-ref) <= info->importCount;
}

int32_t outerOf(const UpkInfo* info, int32_t ref) {
    return ref > 0 ? info->exportTable[ref - 1].rawWords[kExportOuterRef]
                   : info->importTable[-ref - 1].words[kImportOuterRef];
}

// The outers of the object `own` (a reference inside the tables), nearest first, into
// `chain`: as long as they lie inside the tables, and never more steps than the tables have
// entries (a loop stops there). `importEnds`: an import outer is the last one taken, and
// the chain (of exports, then perhaps that import) has at most exportCount outers.
void collectOuters(const UpkInfo* info, int32_t own, bool importEnds, std::vector<int32_t>* chain) {
    chain->clear();
    const uint64_t most = importEnds ? uint64_t(info->exportCount)
                                     : uint64_t(info->exportCount) + info->importCount;
    int32_t outer = outerOf(info, own);
    for (uint64_t steps = 0; outer != 0 && steps < most && refInTables(info, outer); ++steps) {
        chain->push_back(outer);
        if (outer < 0 && importEnds) break;
        outer = outerOf(info, outer);
    }
}

size_t appendPath(const UpkInfo* info, int32_t own, bool importEnds, std::string* out,
                  std::vector<int32_t>* chain) {
    collectOuters(info, own, importEnds, chain);
    for (size_t k = chain->size(); k-- > 0;) {
        appendObjectName(out, info, (*chain)[k]);
        out->push_back('.');
    }
    const size_t last = out->size();
    appendObjectName(out, info, own);
    return last;
}

std::string utf8Path(const std::string& bytes) { return utf8FromLatin1(bytes.data(), bytes.size()); }

}  // namespace

std::string nameUtf8Text(const UpkInfo* info, int32_t index) {
    const char* text = nameText(info, index);
    if (!text) return kNullText;
    return utf8FromLatin1(text, std::char_traits<char>::length(text));
}

size_t appendExportPathBytes(const UpkInfo* info, uint32_t index, std::string* out,
                             std::vector<int32_t>* chain) {
    return appendPath(info, int32_t(index + 1), true, out, chain);
}

size_t appendImportPathBytes(const UpkInfo* info, uint32_t index, std::string* out,
                             std::vector<int32_t>* chain) {
    return appendPath(info, -int32_t(index) - 1, false, out, chain);
}

std::string exportObjectPath(const UpkInfo* info, uint32_t index) {
    std::string bytes;
    std::vector<int32_t> chain;
    appendExportPathBytes(info, index, &bytes, &chain);
    return utf8Path(bytes);
}

std::string importObjectPath(const UpkInfo* info, uint32_t index) {
    std::string bytes;
    std::vector<int32_t> chain;
    appendImportPathBytes(info, index, &bytes, &chain);
    return utf8Path(bytes);
}
