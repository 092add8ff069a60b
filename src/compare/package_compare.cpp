// Package comparison, see package_compare.h.
#include "compare/package_compare.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "package/export_naming.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "platform/platform.h"
#include "text/utf8_text.h"

namespace {

// Both files are read in pieces of this many bytes (1 MiB), so a comparison holds two pieces in
// memory whatever the file sizes.
constexpr size_t kPiece = size_t(1) << 20;

std::string number(uint64_t value) { return std::to_string(value); }

// The export's natural path with the platform's separator between its levels.
std::string shownPath(KString path) {
#ifndef _WIN32
    for (kchar& c : path)
        if (c == '\\') c = '/';
#endif
    return utf8FromWide(path.c_str(), path.size());
}

// `index` counts from 0, while nameExport is given index + 1 and the label prints that same
// number: index 6 reads "export 7 (...)".
std::string exportLabel(const UpkInfo* info, uint32_t index) {
    ExportName name;
    nameExport(info, index + 1, &name);
    return "export " + number(uint64_t(index) + 1) + " (" +
           shownPath(KString(name.natural, name.naturalLength)) + ")";
}

}  // namespace

int compareFiles(const KString& original, const KString& other, FileDifference* out) {
    *out = FileDifference();
    FILE* a = openFile(original.c_str(), "rb");
    // The second file is opened only once the first is open, so on failure `a` alone can need
    // closing.
    FILE* b = a ? openFile(other.c_str(), "rb") : nullptr;
    if (!a || !b) {
        if (a) closeFile(a);
        return -1;
    }
    std::vector<uint8_t> pieceA(kPiece), pieceB(kPiece);
    uint64_t offset = 0;
    int rc = 0;
    for (;;) {
        const size_t gotA = readFile(pieceA.data(), kPiece, a);
        const size_t gotB = readFile(pieceB.data(), kPiece, b);
        const size_t common = gotA < gotB ? gotA : gotB;
        size_t i = 0;
        // The byte loop runs only after memcmp has found a difference within `common`, so it needs
        // no bound of its own.
        if (std::memcmp(pieceA.data(), pieceB.data(), common) != 0)
            while (pieceA[i] == pieceB[i]) ++i;
        else
            i = common;
        // Files of 10 and 12 bytes that agree over the first 10 give i = 10 and gotA != gotB:
        // offset 10 is reported and `equal` stays false.
        if (i < common || gotA != gotB) {
            out->offset = offset + i;
            break;
        }
        offset += common;
        // Here gotA equals gotB, so a short piece ends both files. Files of exactly kPiece bytes
        // take a second round that reads nothing.
        if (gotA < kPiece) {
            out->equal = true;
            out->offset = offset;
            break;
        }
    }
    const int64_t sizeA = sizeOfFile(a), sizeB = sizeOfFile(b);
    if (sizeA < 0 || sizeB < 0) rc = -1;
    out->originalSize = sizeA < 0 ? 0 : uint64_t(sizeA);
    out->otherSize = sizeB < 0 ? 0 : uint64_t(sizeB);
    // The loop takes a failed read for the end of the file, so `equal` may already be true here;
    // only the result -1 tells the caller otherwise.
    if (ferror(a) || ferror(b)) rc = -1;
    closeFile(a);
    closeFile(b);
    return rc;
}

std::string describeOffset(const UpkInfo* info, uint64_t offset) {
    // The regions are tried in a fixed order and the first that holds the offset names it.
    if (offset < summarySize(info)) return "in the summary";

    uint64_t at = info->nameOffset;
    // Name records differ in length, so the table is walked from its start, adding up sizes; a
    // table that is not loaded is skipped.
    for (uint32_t i = 0; info->nameTable && i < info->nameCount; ++i) {
        const uint64_t end = at + nameRecordSize(info, info->nameTable[i]);
        if (offset >= at && offset < end) {
            const char* text = nameText(info, int32_t(i));
            return "in the name table, entry " + number(i) + " (" +
                   utf8FromLatin1(text ? text : "(null)", text ? std::strlen(text) : 6) + ")";
        }
        at = end;
    }
    const uint64_t importEnd = info->importOffset + uint64_t(info->importCount) * kImportRecordSize;
    if (info->importTable && offset >= info->importOffset && offset < importEnd)
        return "in the import table, entry " +
               number((offset - info->importOffset) / kImportRecordSize);
    at = info->exportOffset;
    for (uint32_t i = 0; info->exportTable && i < info->exportCount; ++i) {
        // A record with 3 extra words is kExportFixedSize + 12 bytes long.
        const uint64_t end = at + kExportFixedSize + 4 * uint64_t(info->exportTable[i].extraWordCount);
        if (offset >= at && offset < end)
            return "in the export table, the record of " + exportLabel(info, i);
        at = end;
    }
    for (uint32_t i = 0; info->exportTable && i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        // The sum is taken in 64 bits so that it cannot wrap. An export of size 0 holds no offset,
        // and where exports overlap the lowest index is named.
        if (offset >= e.serialOffset && offset < uint64_t(e.serialOffset) + e.serialSize)
            return "in the data of " + exportLabel(info, i) + ", byte " +
                   number(offset - e.serialOffset) + " of " + number(e.serialSize);
    }
    return "in bytes that neither the tables nor any export's data cover";
}
