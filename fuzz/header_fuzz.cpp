// Any bytes read as a package: the summary and the three tables are read, and every export
// is named (natural path and fallback name), with no out-of-bounds access, no leak and no
// hang; releasing twice is harmless. A natural name that is offered as usable never leaves
// the destination directory. When all four readers accept the bytes:
//  - the header written over a copy of the package (writePackageHeader) gives back the
//    package byte for byte: every piece is put back where it was read from, unchanged;
//  - the header written into a new, empty file and read again gives the same record (the
//    one exception allowed: when the package's own generation scan matched nowhere, the
//    new file's zeros behind the summary may let its scan match, and then the records
//    differ from the summary's middle bytes on).
// The first reading is the exported functions' (title layouts turned off). The same bytes
// read again with the title layouts on: a package read in a title row
// is one whose content confirms it, checked here on the tables the readers load (names are
// text, each table ends where another begins, the export data tile), and its header
// written over a copy gives the package back byte for byte.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "package/export_naming.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/package_header.h"
#include "package/layout_confirm.h"
#include "package/summary.h"
#include "package/title_layout.h"
#include "platform/platform.h"

namespace {

// In the standard layout alone, as the exported functions read.
bool readAll(UpkInfo* info, FILE* f) {
    info->titleLayouts = false;
    return readSummary(info, f) >= 0 && readNameTable(f, info) > 0 &&
           readImportTable(f, info) > 0 && readExportTable(f, info) > 0;
}

// A natural name may only go down from the destination: no empty, "." or ".." level, no
// drive or root, no separator other than the backslash and the slash.
bool staysInside(const char* path) {
    if (!path[0]) return false;
    const char* level = path;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            const size_t n = size_t(p - level);
            if (n == 0) return false;
            if (n == 1 && level[0] == '.') return false;
            if (n == 2 && level[0] == '.' && level[1] == '.') return false;
            if (*p == 0) break;
            level = p + 1;
        } else if (*p == ':') {
            return false;
        }
    }
    return true;
}

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    return n == 0 || (a && b && std::memcmp(a, b, n) == 0);
}

std::string recordDifference(const UpkInfo& a, const UpkInfo& b) {
    if (std::memcmp(a.packageTag, b.packageTag, 4) != 0 || a.fileVersion != b.fileVersion ||
        a.licenseeVersion != b.licenseeVersion || a.headerSize != b.headerSize ||
        a.folderNameLength != b.folderNameLength ||
        !sameBytes(a.folderName, b.folderName, a.folderNameLength))
        return "head";
    if (a.packageFlags != b.packageFlags || a.nameCount != b.nameCount ||
        a.nameOffset != b.nameOffset || a.exportCount != b.exportCount ||
        a.exportOffset != b.exportOffset || a.importCount != b.importCount ||
        a.importOffset != b.importOffset || a.dependsOffset != b.dependsOffset)
        return "tableBlock";
    if (a.middleSize != b.middleSize || !sameBytes(a.middleBytes, b.middleBytes, a.middleSize))
        return "middle bytes";
    if (a.generationWord0 != b.generationWord0 ||
        a.generationExportCount != b.generationExportCount ||
        a.generationNameCount != b.generationNameCount ||
        std::memcmp(a.generationWords3to5, b.generationWords3to5, 12) != 0 ||
        a.compressionFlags != b.compressionFlags || a.chunkCount != b.chunkCount)
        return "generationBlock";
    if (a.summaryEnd != b.summaryEnd || a.tailSize != b.tailSize ||
        !sameBytes(a.tailBytes, b.tailBytes, a.tailSize))
        return "tail";
    for (uint32_t i = 0; i < a.nameCount; ++i) {
        const NameEntry& x = a.nameTable[i];
        const NameEntry& y = b.nameTable[i];
        if (x.textLength != y.textLength || x.typeWord != y.typeWord ||
            x.offsetWord != y.offsetWord ||
            std::memcmp(a.nameTexts + x.textStart, b.nameTexts + y.textStart, x.textLength) != 0)
            return "name " + std::to_string(i);
    }
    for (uint32_t i = 0; i < a.importCount; ++i)
        if (std::memcmp(a.importTable[i].words, b.importTable[i].words, kImportRecordSize) != 0)
            return "import " + std::to_string(i);
    for (uint32_t i = 0; i < a.exportCount; ++i) {
        const ExportEntry& x = a.exportTable[i];
        const ExportEntry& y = b.exportTable[i];
        if (std::memcmp(x.rawWords, y.rawWords, kExportFixedSize) != 0 ||
            x.extraWordCount != y.extraWordCount || x.serialSize != y.serialSize ||
            x.serialOffset != y.serialOffset ||
            !sameBytes(reinterpret_cast<const uint8_t*>(x.extraWords),
                       reinterpret_cast<const uint8_t*>(y.extraWords), 4 * size_t(x.extraWordCount)))
            return "export " + std::to_string(i);
    }
    return "";
}

void nameEveryExport(const UpkInfo& info) {
    ExportName name;
    for (uint32_t n = 1; n <= info.exportCount; ++n) {
        nameExport(&info, n, &name);
        FUZZ_CHECK(name.naturalLength < kExportPathRoom && name.natural[name.naturalLength] == 0,
                   "natural name ends");
        if (name.naturalUsable) {
            // The natural name is the path's bytes widened one by one.
            std::string path;
            for (size_t i = 0; i < name.naturalLength; ++i) path += char(name.natural[i]);
            FUZZ_CHECK(staysInside(path.c_str()), "natural name " + path);
        }
        bool fallbackEnds = false;
        for (size_t i = 0; i < kFileNameRoom && !fallbackEnds; ++i) fallbackEnds = name.fallback[i] == 0;
        FUZZ_CHECK(fallbackEnds, "fallback name ends");
    }
}

bool endsAtAStart(const UpkInfo& info, FILE* f) {
    const int64_t end = tellFile(f);
    return end >= 0 && (uint64_t(end) == info.nameOffset || uint64_t(end) == info.importOffset ||
                        uint64_t(end) == info.exportOffset || uint64_t(end) == info.dependsOffset ||
                        uint64_t(end) == info.headerSize);
}

// With the layouts on: a row is only ever kept where the content confirms it.
void checkTitleLayout(const std::filesystem::path& package, const std::filesystem::path& copy,
                      const uint8_t* data, size_t size) {
    FILE* f = openStream(package, "rb");
    UpkInfo info;
    if (f && readSummary(&info, f) >= 0 && !isStandardLayout(info.layout)) {
        const TitleLayout* row = info.layout;
        FUZZ_CHECK(row == titleLayoutForVersions(info.fileVersion, info.licenseeVersion),
                   "row other than the versions name");
        FUZZ_CHECK((info.packageFlags & row->requiredFlags) == row->requiredFlags,
                   "row without its flags");
        if (row->refusal == LayoutRefusal::kEncrypted)
            FUZZ_CHECK(info.compressionFlags != 0 && info.chunkCount == 0, "encrypted row");
        if (row->refusal == LayoutRefusal::kOodle)
            FUZZ_CHECK(info.compressionFlags == row->codec && info.chunkCount != 0, "Oodle row");
        if (row->refusal == LayoutRefusal::kNone && row->middleWords != 0 &&
            info.chunkCount == 0) {
            FUZZ_CHECK(info.compressionFlags == 0, "uncompressed row with a codec");
            FUZZ_CHECK(readNameTable(f, &info) > 0 && namesAreText(&info) &&
                           endsAtAStart(info, f),
                       "row kept on names it does not confirm");
            FUZZ_CHECK(info.importCount == 0 ||
                           (readImportTable(f, &info) > 0 && endsAtAStart(info, f)),
                       "row kept on imports it does not confirm");
            FUZZ_CHECK(readExportTable(f, &info) > 0 && endsAtAStart(info, f) &&
                           exportDataTiles(&info, size),
                       "row kept on exports it does not confirm");
            writeWhole(copy, data, size);
            FILE* out = openStream(copy, "r+b");
            FUZZ_CHECK(out != nullptr, "copy opens");
            const int written = writePackageHeader(out, &info);
            std::fclose(out);
            FUZZ_CHECK(written == 0, "title header written");
            const std::vector<uint8_t> again = readWhole(copy);
            FUZZ_CHECK(again.size() == size && sameBytes(again.data(), data, size),
                       "title header over its own package changed it");
            nameEveryExport(info);
        }
    }
    if (f) std::fclose(f);
    releaseUpkInfo(&info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("header");
    const std::filesystem::path package = area.work / "package.upk";
    const std::filesystem::path copy = area.work / "copy.upk";
    const std::filesystem::path fresh = area.work / "fresh.upk";
    if (!writeWhole(package, data, size)) return 0;

    FILE* f = openStream(package, "rb");
    if (!f) return 0;
    UpkInfo info;
    const bool accepted = readAll(&info, f);
    std::fclose(f);
    if (accepted) {
        nameEveryExport(info);

        // Over a copy of the package: every byte comes back.
        writeWhole(copy, data, size);
        FILE* out = openStream(copy, "r+b");
        FUZZ_CHECK(out != nullptr, "copy opens");
        const int written = writePackageHeader(out, &info);
        std::fclose(out);
        FUZZ_CHECK(written == 0 || info.summaryEnd == 0, "header written");
        const std::vector<uint8_t> again = readWhole(copy);
        FUZZ_CHECK(again.size() == size && sameBytes(again.data(), data, size),
                   "header over its own package changed it");

        // Into a new file: the same record comes back.
        out = openStream(fresh, "wb");
        FUZZ_CHECK(out != nullptr, "fresh file opens");
        const int freshWritten = writePackageHeader(out, &info);
        std::fclose(out);
        if (freshWritten == 0 && info.summaryEnd != 0) {
            FILE* in = openStream(fresh, "rb");
            FUZZ_CHECK(in != nullptr, "fresh file reopens");
            UpkInfo reread;
            reread.titleLayouts = false;
            const int64_t summaryEnd = readSummary(&reread, in);
            if (reread.middleSize != info.middleSize) {
                FUZZ_CHECK(info.middleSize == 16, "generation scan moved without cause");
            } else {
                FUZZ_CHECK(summaryEnd >= 0, "summary of the written header");
                FUZZ_CHECK(readNameTable(in, &reread) > 0, "name table of the written header");
                FUZZ_CHECK(readImportTable(in, &reread) > 0, "import table of the written header");
                FUZZ_CHECK(readExportTable(in, &reread) > 0, "export table of the written header");
                const std::string difference = recordDifference(info, reread);
                FUZZ_CHECK(difference.empty(), "record read back differs: " + difference);
            }
            std::fclose(in);
            releaseUpkInfo(&reread);
        }
    }
    releaseUpkInfo(&info);
    releaseUpkInfo(&info);
    checkTitleLayout(package, copy, data, size);
    return 0;
}
