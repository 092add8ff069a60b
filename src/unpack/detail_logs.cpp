// Detail logs. Lines are formatted into a stack buffer and handed to the stream whole; the
// export log is flushed after every line, so an unpack that stops later still leaves every
// line written so far on disk. Names are written as the package stores them, not widened.
#include "unpack/detail_logs.h"

#include <cstdio>

#include "package/import_table.h"
#include "package/name_table.h"
#include "package/object_path.h"
#include "platform/platform.h"

namespace {

const char* orNull(const char* text) { return text ? text : "(null)"; }

// The bytes snprintf left in a buffer of `room`: its result, cut to the buffer, 0 on error.
size_t formattedLength(int n, size_t room) {
    if (n <= 0) return 0;
    return size_t(n) < room ? size_t(n) : room - 1;
}

// " %08x" without the C runtime's formatting: a large table has many extra words.
size_t appendHexWord(char* out, uint32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    out[0] = ' ';
    for (int d = 0; d < 8; ++d) out[1 + d] = kDigits[(value >> (28 - 4 * d)) & 0xF];
    return 9;
}

// The log's name, inside `directory` when one is given.
KString logPath(const kchar* directory, const kchar* name) {
    KString path = directory ? KString(directory) : KString();
    if (!path.empty() && path.back() != KT('\\') && path.back() != KT('/')) path.push_back(KT('\\'));
    return path + name;
}

}  // namespace

void writeNameTableLog(const UpkInfo* info, RunLog* log, const kchar* directory) {
    FILE* f = openFile(logPath(directory, KT("NameTable.Log")).c_str(), "w");
    if (!f) {
        logPrint(log, KT("Can't write detail-log [NameTable.log]\n"));
        return;
    }
    // A name holds at most kNameTextRoom bytes; the rest of the line is under 48.
    char line[kNameTextRoom + 64];
    for (uint32_t i = 0; i < info->nameCount; ++i) {
        const NameEntry& e = info->nameTable[i];
        const int n = std::snprintf(line, sizeof line, "%d:%s Type:%08X Offset:%08X\n", int(i),
                                    orNull(nameText(info, int32_t(i))), unsigned(e.typeWord),
                                    unsigned(e.offsetWord));
        writeFile(line, formattedLength(n, sizeof line), f);
    }
    closeFile(f);
}

void writeImportTableLog(const UpkInfo* info, RunLog* log, const kchar* directory) {
    FILE* f = openFile(logPath(directory, KT("ImportTable.Log")).c_str(), "w");
    if (!f) {
        logPrint(log, KT("Can't write detail-log [ImportTable.log]\n"));
        return;
    }
    char line[3 * kNameTextRoom + 128];
    for (uint32_t i = 0; i < info->importCount; ++i) {
        const int32_t* w = info->importTable[i].words;
        // The middle name is the import that the outer reference designates (-outerRef - 1,
        // written as the complement so that no value overflows): absent for no outer or
        // an export outer.
        const int n = std::snprintf(
            line, sizeof line, "%d %s.%s.%s %d %d %d %d %d %d\n", int(i),
            orNull(nameText(info, w[kImportClassName])),
            orNull(importObjectName(info, ~w[kImportOuterRef])),
            orNull(nameText(info, w[kImportObjectName])), int(w[0]), int(w[1]), int(w[2]),
            int(w[3]), int(w[4]), int(w[5]));
        writeFile(line, formattedLength(n, sizeof line), f);
    }
    closeFile(f);
}

void writeExportTableLog(const UpkInfo* info, RunLog* log, const kchar* directory) {
    FILE* f = openFile(logPath(directory, KT("ExportTable.Log")).c_str(), "w");
    if (!f) {
        logPrint(log, KT("Can't write detail-log [ExportTable.log]\n"));
        return;
    }
    // The fixed part of a line: the path takes at most 1039 bytes, the rest under 200.
    char line[4096];
    char path[kExportPathRoom];
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        const int32_t* w = e.rawWords;
        path[0] = 0;
        exportPath(info, i, path, sizeof path);
        // Word 4's eight digits run straight into word 5's: there is no separator between.
        const int n = std::snprintf(
            line, sizeof line,
            "%d %s Size:%08x Offset:%08x %03d %03d %03d %03d %08x"
            "%08x %08x %08x %08x %08x %08x %08x %08x",
            int(i), path, unsigned(e.serialSize), unsigned(e.serialOffset), int(w[0]), int(w[1]),
            int(w[2]), int(w[3]), unsigned(w[4]), unsigned(w[5]), unsigned(w[6]), unsigned(w[7]),
            unsigned(w[8]), unsigned(w[9]), unsigned(w[10]), unsigned(w[11]), unsigned(w[12]));
        size_t used = formattedLength(n, sizeof line);
        // The extra words, none when their count read as a signed number is 0 or less.
        const int32_t extra = e.extraWords ? int32_t(e.extraWordCount) : 0;
        for (int32_t x = 0; x < extra; ++x) {
            if (sizeof line - used < 10) {
                writeFile(line, used, f);
                used = 0;
            }
            used += appendHexWord(line + used, e.extraWords[x]);
        }
        line[used++] = '\n';
        writeFile(line, used, f);
        std::fflush(f);
    }
    closeFile(f);
}
