// Import table: importCount records of seven signed 32-bit little-endian words, kept as
// read so the header writer puts them back unchanged. An import is designated elsewhere by a
// negative reference r, its index being -r - 1 (callers convert).
#include "package/import_table.h"

#include <cstdlib>

#include "package/byte_reader.h"
#include "package/name_table.h"
#include "platform/platform.h"

int32_t readImportTableFrom(const PackageSource* source, UpkInfo* info, uint64_t* end) {
    const uint32_t count = info->importCount;
    if (count == 0 || count > INT32_MAX) return -1;
    const uint64_t bytes = uint64_t(count) * kImportRecordSize;
    if (bytes > bytesAfter(source, info->importOffset) || bytes > SIZE_MAX) return -1;

    ImportEntry* table = static_cast<ImportEntry*>(std::calloc(count, sizeof(ImportEntry)));
    StreamReader r{};
    bool ok = table && openStreamReader(r, source, info->importOffset, bytes);
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint8_t record[kImportRecordSize];
        ok = streamRead(r, record, kImportRecordSize);
        for (int w = 0; ok && w < 7; ++w) table[i].words[w] = int32_t(loadU32(record + 4 * w));
    }
    closeStreamReader(r);
    if (!ok) {
        std::free(table);
        return -1;
    }
    *end = info->importOffset + bytes;
    std::free(info->importTable);
    info->importTable = table;
    return int32_t(count);
}

int32_t readImportTable(FILE* f, UpkInfo* info) {
    FileSource s;
    uint64_t end = 0;
    if (!openFileSource(&s, f, 0) || readImportTableFrom(&s.source, info, &end) < 0) return -1;
    placeFileSource(&s, end);
    return int32_t(info->importCount);
}

const char* importObjectName(const UpkInfo* info, int32_t index) {
    if (!info->importTable || index < 0 || uint32_t(index) >= info->importCount) return nullptr;
    return nameText(info, info->importTable[index].words[kImportObjectName]);
}
