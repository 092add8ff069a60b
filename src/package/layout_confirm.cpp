// Confirming a title layout by content, see layout_confirm.h. The tables are read with the
// ordinary readers into a scratch record in the row's forms, so what is confirmed is exactly
// what the readers will later load.
#include "package/layout_confirm.h"

#include <algorithm>
#include <cstdlib>

#include "package/byte_reader.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "package/title_layout.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kCompressedFlag = 0x02000000;
// This bound applies to the length word in either sign. A negative length takes two bytes per
// unit, so one text may span up to 2048 bytes.
constexpr uint32_t kLongestPackageText = 1024;

struct Range {
    uint32_t offset;
    uint32_t size;
};

// The count is widened before it is multiplied: 0x10000000 chunks of 16 bytes would come to 0 in
// 32 bits and seem to fit.
bool chunkTableFits(const UpkInfo* info, uint64_t fileSize) {
    return info->chunkCount != 0 &&
           chunkTableStart(info) + 16 * uint64_t(info->chunkCount) <= fileSize;
}

// The uncompressed summary's tail: packageSource, the row's words behind it and, where the
// last of them counts additional packages, that many texts, ending exactly at nameOffset.
bool tailFits(const UpkInfo* info, const TitleLayout* row) {
    // With wordsAfterSource at 3 this is 16 bytes, and the count of additional packages is then
    // the word at bytes 12 to 15.
    const uint64_t words = 4 * (1 + uint64_t(row->wordsAfterSource));
    if (!row->additionalPackages) return info->tailSize == words;
    if (info->tailSize < words || !info->tailBytes) return false;
    uint32_t count = loadU32(info->tailBytes + words - 4);
    ByteReader r{info->tailBytes, info->tailSize, size_t(words), false};
    // Each round takes at least the four bytes of a length word, so a huge count ends at the first
    // read past the tail instead of running on.
    while (count-- > 0 && !r.failed) {
        const int32_t length = int32_t(readU32(r));
        // The range is tested before the sign is turned, because -length would overflow for the
        // smallest int32_t. A length of -3 then skips 6 bytes, a length of 3 skips 3.
        if (length < -int32_t(kLongestPackageText) || length > int32_t(kLongestPackageText))
            return false;
        take(r, length < 0 ? 2 * size_t(-length) : size_t(length));
    }
    // Bytes left over refuse the row just as a short tail does.
    return !r.failed && r.pos == r.size;
}

// Where a table may end: where another one begins, or where the export data begin.
bool endsAtAStart(const UpkInfo* info, uint64_t end) {
    return end == info->nameOffset || end == info->importOffset || end == info->exportOffset ||
           end == info->dependsOffset || end == info->headerSize;
}

// The first name at nameOffset reads as text in the standard form.
bool firstNameIsText(const PackageSource* source, const UpkInfo* info) {
    uint8_t head[4];
    if (sourceRead(source, info->nameOffset, head, 4) != 4) return false;
    const uint32_t length = loadU32(head);
    // The length includes the closing zero. The upper bound keeps the read below inside text, and
    // a negative length, seen as unsigned, fails it too.
    if (length == 0 || length > kNameTextRoom) return false;
    uint8_t text[kNameTextRoom];
    if (sourceRead(source, uint64_t(info->nameOffset) + 4, text, length) != length ||
        text[length - 1] != 0)
        return false;
    for (uint32_t i = 0; i + 1 < length; ++i)
        if (text[i] < 0x20) return false;
    return true;
}

// Loads the tables into a scratch record, so info keeps its own. exportLayout is not copied, which
// leaves readExportTableFrom to choose the export form from the row.
bool tablesConfirm(const PackageSource* source, const UpkInfo* info, uint64_t fileSize) {
    UpkInfo scratch;
    scratch.layout = info->layout;
    scratch.fileVersion = info->fileVersion;
    scratch.licenseeVersion = info->licenseeVersion;
    scratch.headerSize = info->headerSize;
    scratch.nameCount = info->nameCount;
    scratch.nameOffset = info->nameOffset;
    scratch.importCount = info->importCount;
    scratch.importOffset = info->importOffset;
    scratch.exportCount = info->exportCount;
    scratch.exportOffset = info->exportOffset;
    scratch.dependsOffset = info->dependsOffset;
    uint64_t end = 0;
    if (info->nameCount == 0 || readNameTableFrom(source, &scratch, &end) < 0 ||
        !namesAreText(&scratch))
        return false;
    // Each reader overwrites end, so it has to be tested before the next table is read.
    if (!endsAtAStart(info, end)) return false;
    // A package may have no imports, but a name or export count of 0 refuses the row.
    if (info->importCount != 0) {
        if (readImportTableFrom(source, &scratch, &end) < 0) return false;
        if (!endsAtAStart(info, end)) return false;
    }
    if (info->exportCount == 0 || readExportTableFrom(source, &scratch, &end) < 0) return false;
    if (!endsAtAStart(info, end)) return false;
    return exportDataTiles(&scratch, fileSize);
}

}  // namespace

// Without a loaded table only a name count of 0 passes. textLength includes the closing zero, so a
// length of 1 is an empty name and passes; bytes from 0x80 up are accepted.
bool namesAreText(const UpkInfo* info) {
    if (!info->nameTable || !info->nameTexts) return info->nameCount == 0;
    for (uint32_t i = 0; i < info->nameCount; ++i) {
        const NameEntry& e = info->nameTable[i];
        const uint8_t* text = reinterpret_cast<const uint8_t*>(info->nameTexts + e.textStart);
        if (e.textLength == 0 || text[e.textLength - 1] != 0) return false;
        for (uint32_t k = 0; k + 1 < e.textLength; ++k)
            if (text[k] < 0x20 || text[k] == 0x7F) return false;
    }
    return true;
}

// Example: 50 bytes at 100 and 30 bytes at 150 run from 100 to 180. A fileSize of 180 passes, 179
// fails, and 100 passes because the file ends before the data.
bool exportDataTiles(const UpkInfo* info, uint64_t fileSize) {
    if (!info->exportTable) return false;
    // Data in table order (what every writer gives) need no sorting.
    uint64_t first = 0, end = 0;
    bool any = false, inOrder = true;
    for (uint32_t i = 0; inOrder && i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        if (e.serialSize == 0) continue;
        if (any && e.serialOffset != end) inOrder = false;
        if (!any) first = e.serialOffset;
        any = true;
        // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round to
        // match a later one.
        end = uint64_t(e.serialOffset) + e.serialSize;
    }
    if (inOrder) return !any || fileSize <= first || end <= fileSize;
    Range* ranges = static_cast<Range*>(std::malloc(sizeof(Range) * (info->exportCount + 1)));
    if (!ranges) return false;
    uint32_t n = 0;
    // Entries may already ascend and still have a gap or overlap; the sort is then skipped and the
    // comparison below finds the fault.
    bool sorted = true;
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        if (e.serialSize == 0) continue;
        if (n && e.serialOffset < ranges[n - 1].offset) sorted = false;
        ranges[n++] = {e.serialOffset, e.serialSize};
    }
    if (!sorted)
        std::sort(ranges, ranges + n,
                  [](const Range& a, const Range& b) { return a.offset < b.offset; });
    bool ok = true;
    // Two non-empty exports at the same offset fail here, since the first one's end lies past the
    // second one's start.
    for (uint32_t i = 1; ok && i < n; ++i)
        ok = uint64_t(ranges[i - 1].offset) + ranges[i - 1].size == ranges[i].offset;
    // With the ranges back to back, the last one holds the highest end, so it alone is compared
    // with the file size.
    if (ok && n && fileSize > ranges[0].offset)
        ok = uint64_t(ranges[n - 1].offset) + ranges[n - 1].size <= fileSize;
    std::free(ranges);
    return ok;
}

bool layoutConfirmed(FILE* f, const UpkInfo* info) {
    FileSource s;
    return openFileSource(&s, f, 0) && layoutConfirmedIn(&s.source, info);
}

bool layoutConfirmedIn(const PackageSource* source, const UpkInfo* info) {
    const TitleLayout* row = info->layout;
    if (isStandardLayout(row)) return true;
    // The standard summary of a row that only decides the export form (805).
    if (row->refusal == LayoutRefusal::kNone && row->middleWords == 0 && row->requiredFlags == 0)
        return true;
    const uint64_t fileSize = source->size;
    // Every required bit must be set; sharing just some of them is not enough.
    if ((info->packageFlags & row->requiredFlags) != row->requiredFlags) return false;
    switch (row->refusal) {
    case LayoutRefusal::kEncrypted:
        // Compressed in name with no chunks, and no name where the names should be.
        return info->compressionFlags != 0 && info->chunkCount == 0 &&
               !firstNameIsText(source, info);
    case LayoutRefusal::kOodle:
        return info->compressionFlags == row->codec && chunkTableFits(info, fileSize);
    case LayoutRefusal::kNone: break;
    }
    // A row with no refusal gets here with no middle words only if it requires flags, and those
    // have just been matched.
    if (row->middleWords == 0) return true;
    // For a package with chunks the tables are not read: the codec value, the flag and room for
    // the chunk table decide.
    if (info->chunkCount != 0)
        return (info->compressionFlags == 1 || info->compressionFlags == 2) &&
               (info->packageFlags & kCompressedFlag) != 0 && chunkTableFits(info, fileSize);
    // The tail is checked first because it needs only what info already holds, while tablesConfirm
    // reads three tables from the source.
    if (info->compressionFlags != 0 || !tailFits(info, row)) return false;
    return tablesConfirm(source, info, fileSize);
}
