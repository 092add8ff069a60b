// Comparing two packages: see package_diff.h. Export data are compared through one window
// of each file, refilled in large reads, so packages laid out in table order are read once
// from start to end.
#include "patch/package_diff.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "package/export_table.h"
#include "package/name_table.h"
#include "package/object_path.h"
#include "package/package_header.h"
#include "package/summary.h"
#include "patch/moved_export.h"
#include "patch/outside_bytes.h"
#include "platform/platform.h"
#include "repack/package_writer.h"

namespace {

// Two windows of 1 MiB stay in the processor's cache while they are compared.
constexpr size_t kWindowRoom = size_t(1) << 20;

// A read window over one file: bytes [start, start + used).
struct Window {
    FILE* file;
    uint64_t fileSize;
    // Must hold kWindowRoom bytes from the start: viewBytes reads into it without resizing it.
    std::vector<uint8_t> data;
    uint64_t start;
    // 0 marks the window as empty, so the next request for at least one byte refills it.
    size_t used;
};

// Points *at to `length` bytes (at most kWindowRoom) of the file from `offset`, refilling
// the window when they are not inside it. False when they lie outside the file or cannot
// be read.
bool viewBytes(Window* w, uint64_t offset, size_t length, const uint8_t** at) {
    // Written as a subtraction so that a large offset plus length cannot wrap past the test.
    if (offset > w->fileSize || length > w->fileSize - offset) return false;
    // A range that is only partly inside is loaded anew from `offset`, without keeping the
    // overlap. The new window reaches a full kWindowRoom or the end of the file, so reading
    // forward finds the following ranges already loaded.
    if (offset < w->start || offset + length > w->start + w->used) {
        const uint64_t left = w->fileSize - offset;
        const size_t want = left < kWindowRoom ? size_t(left) : kWindowRoom;
        // The seek is needed at each refill, because the second look at moved exports reads
        // through the same FILE and leaves its position elsewhere.
        if (seekFile(w->file, offset) != 0 || readFile(w->data.data(), want, w->file) != want) {
            // A failed read may have overwritten part of the buffer, so the old contents must not
            // be served any more.
            w->used = 0;
            return false;
        }
        w->start = offset;
        w->used = want;
    }
    *at = w->data.data() + (offset - w->start);
    return true;
}

// 1 when the ranges hold the same bytes, 0 when they differ, -1 when one cannot be read.
int sameRanges(Window* a, uint64_t aOffset, Window* b, uint64_t bOffset, uint64_t length) {
    while (length > 0) {
        // Half a window per step lets one load serve two steps. A range of 1,200,000 bytes is
        // compared as 524,288, 524,288 and 151,424 bytes. An empty range skips the loop and counts
        // as the same without touching the files.
        const size_t step = length < kWindowRoom / 2 ? size_t(length) : kWindowRoom / 2;
        const uint8_t* p = nullptr;
        const uint8_t* q = nullptr;
        // The two pointers lead into different windows, so refilling the second cannot spoil the
        // first. They hold only until the next viewBytes on their window.
        if (!viewBytes(a, aOffset, step, &p) || !viewBytes(b, bOffset, step, &q)) return -1;
        if (std::memcmp(p, q, step) != 0) return 0;
        aOffset += step;
        bOffset += step;
        length -= step;
    }
    return 1;
}

std::string decimal(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
    return text;
}

// The longest text is "0x", 16 digits and the closing zero, 19 characters, so 24 are enough.
std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Shows at most 32 bytes: 33 bytes give 64 digits and the dots. A null pointer with a size shows
// as zeros, and a size of 0 as "(none)".
std::string bytesText(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && i < 32; ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", data ? data[i] : 0);
        text += two;
    }
    if (size > 32) text += "...";
    return text.empty() ? "(none)" : text;
}

std::string folderText(const UpkInfo* info) {
    size_t n = 0;
    while (n < info->folderNameLength && info->folderName && info->folderName[n]) ++n;
    // Without a text the string is made empty directly, so that none is built from a null
    // folderName.
    return n ? std::string(reinterpret_cast<const char*>(info->folderName), n) : std::string();
}

void compareField(PackageDiff* out, const char* field, uint64_t a, uint64_t b, bool inHex) {
    if (a != b) out->header.push_back({field, inHex ? hex(a) : decimal(a), inHex ? hex(b) : decimal(b)});
}

void compareBytes(PackageDiff* out, const char* field, const uint8_t* a, size_t aSize,
                  const uint8_t* b, size_t bSize) {
    // The test for size 0 comes before memcmp, since an empty piece may have null pointers.
    if (aSize == bSize && (aSize == 0 || std::memcmp(a, b, aSize) == 0)) return;
    out->header.push_back({field, bytesText(a, aSize), bytesText(b, bSize)});
}

// Adds one entry for each listed field that differs and nothing for equal ones. diffPackages
// relies on that: an empty header list is part of its test for whether the images still need
// explaining.
void compareSummaries(const UpkInfo* a, const UpkInfo* b, PackageDiff* out) {
    compareField(out, "fileVersion", a->fileVersion, b->fileVersion, false);
    compareField(out, "licenseeVersion", a->licenseeVersion, b->licenseeVersion, false);
    compareField(out, "headerSize", a->headerSize, b->headerSize, false);
    const std::string folderA = folderText(a), folderB = folderText(b);
    // The stored length counts as well as the text, so an entry here can show the same folder name
    // on both sides.
    if (folderA != folderB || a->folderNameLength != b->folderNameLength)
        out->header.push_back({"folderName", folderA, folderB});
    compareField(out, "packageFlags", a->packageFlags, b->packageFlags, true);
    compareField(out, "nameCount", a->nameCount, b->nameCount, false);
    compareField(out, "nameOffset", a->nameOffset, b->nameOffset, false);
    compareField(out, "exportCount", a->exportCount, b->exportCount, false);
    compareField(out, "exportOffset", a->exportOffset, b->exportOffset, false);
    compareField(out, "importCount", a->importCount, b->importCount, false);
    compareField(out, "importOffset", a->importOffset, b->importOffset, false);
    compareField(out, "dependsOffset", a->dependsOffset, b->dependsOffset, false);
    compareBytes(out, "summaryMiddle", a->middleBytes, a->middleSize, b->middleBytes,
                 b->middleSize);
    compareField(out, "generationWord0", a->generationWord0, b->generationWord0, true);
    compareField(out, "generationExportCount", a->generationExportCount,
                 b->generationExportCount, false);
    compareField(out, "generationNameCount", a->generationNameCount, b->generationNameCount,
                 false);
    for (int k = 0; k < 3; ++k) {
        static const char* const kWords[] = {"generationWord3", "generationWord4",
                                             "generationWord5"};
        compareField(out, kWords[k], a->generationWords3to5[k], b->generationWords3to5[k], true);
    }
    compareField(out, "compressionFlags", a->compressionFlags, b->compressionFlags, true);
    compareField(out, "chunkCount", a->chunkCount, b->chunkCount, false);
    compareBytes(out, "summaryTail", a->tailBytes, a->tailSize, b->tailBytes, b->tailSize);
}

std::string nameEntryText(const UpkInfo* info, uint32_t i) {
    const NameEntry& e = info->nameTable[i];
    // The last stored byte is left off as the terminator, and further zeros behind the text are
    // trimmed: five stored bytes holding "Mesh" and a zero give "Mesh". A stored length of 0 stays
    // 0 instead of wrapping.
    std::string text(info->nameTexts + e.textStart, e.textLength ? e.textLength - 1 : 0);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

void compareNames(const UpkInfo* a, const UpkInfo* b, PackageDiff* out) {
    // A table that was not loaded counts as empty, whatever the summary's count says, so the
    // entries below are never read through null.
    const uint32_t aCount = a->nameTable ? a->nameCount : 0;
    const uint32_t bCount = b->nameTable ? b->nameCount : 0;
    // Names are paired by index, not by text. If X is put before A and B, the result is entry 0
    // changed from A to X, entry 1 changed from B to A, and entry 2 added as B.
    for (uint32_t i = 0; i < aCount || i < bCount; ++i) {
        if (i >= bCount) {
            out->names.push_back({i, kChangeRemoved, nameEntryText(a, i), ""});
            continue;
        }
        if (i >= aCount) {
            out->names.push_back({i, kChangeAdded, "", nameEntryText(b, i)});
            continue;
        }
        const NameEntry& x = a->nameTable[i];
        const NameEntry& y = b->nameTable[i];
        // Equal lengths are required first, so memcmp stays inside both stored texts.
        const bool sameText = x.textLength == y.textLength &&
                              std::memcmp(a->nameTexts + x.textStart, b->nameTexts + y.textStart,
                                          x.textLength) == 0;
        if (sameText && x.typeWord == y.typeWord && x.offsetWord == y.offsetWord) continue;
        std::string oldText = nameEntryText(a, i), newText = nameEntryText(b, i);
        // With equal texts the difference lies in the two flag words; without them both sides of
        // the entry would read alike.
        if (sameText) {
            oldText += " (flags " + hex(x.typeWord) + " " + hex(x.offsetWord) + ")";
            newText += " (flags " + hex(y.typeWord) + " " + hex(y.offsetWord) + ")";
        }
        out->names.push_back({i, kChangeChanged, oldText, newText});
    }
}

// nameText's result passes through here because building a std::string from a null pointer is
// undefined.
std::string textOrNull(const char* text) { return text ? text : "(null)"; }

std::string importText(const UpkInfo* info, uint32_t i) {
    const ImportEntry& e = info->importTable[i];
    return textOrNull(nameText(info, e.words[kImportObjectName])) + "." +
           textOrNull(nameText(info, e.words[kImportClassName]));
}

void compareImports(const UpkInfo* a, const UpkInfo* b, PackageDiff* out) {
    const uint32_t aCount = a->importTable ? a->importCount : 0;
    const uint32_t bCount = b->importTable ? b->importCount : 0;
    // Paired by index like the names, so one import inserted early can show up as a change in many
    // later entries.
    for (uint32_t i = 0; i < aCount || i < bCount; ++i) {
        if (i >= bCount) {
            out->imports.push_back({i, kChangeRemoved, importText(a, i), ""});
        } else if (i >= aCount) {
            out->imports.push_back({i, kChangeAdded, "", importText(b, i)});
        } else if (std::memcmp(a->importTable[i].words, b->importTable[i].words,
                               sizeof a->importTable[i].words) != 0) {
            std::string oldText = importText(a, i), newText = importText(b, i);
            // The texts show just the object and class names. When these agree, the first
            // differing word is added to both sides, so that the entry says what changed.
            if (oldText == newText) {
                for (int k = 0; k < 7; ++k) {
                    if (a->importTable[i].words[k] == b->importTable[i].words[k]) continue;
                    // The cast to 32 bits keeps a negative word at eight digits: -1 shows as
                    // 0xffffffff and is not widened to 16 digits.
                    oldText += " (word " + decimal(uint64_t(k)) + " = " +
                               hex(uint32_t(a->importTable[i].words[k])) + ")";
                    newText += " (word " + decimal(uint64_t(k)) + " = " +
                               hex(uint32_t(b->importTable[i].words[k])) + ")";
                    break;
                }
            }
            out->imports.push_back({i, kChangeChanged, oldText, newText});
        }
    }
}

// The first word of the two records that differs, serial size and offset aside; -1 when
// they agree (extra words counted behind the 13 fixed ones).
int differingRecordWord(const ExportEntry& x, const ExportEntry& y, int sizeWordX,
                        int sizeWordY) {
    for (int k = 0; k < 13; ++k) {
        // The size word and the one behind it hold serial size and offset; their place depends on
        // the record layout. Where both records have them at `k` they are skipped. Where one
        // record has them and the other an ordinary word, the layouts differ, and `k` is returned:
        // with size words 8 and 9, the result is at most 8.
        const bool serialX = k == sizeWordX || k == sizeWordX + 1;
        const bool serialY = k == sizeWordY || k == sizeWordY + 1;
        if (serialX && serialY) continue;
        if (serialX != serialY || x.rawWords[k] != y.rawWords[k]) return k;
    }
    // A different number of extra words is reported as word 13, the same number that a difference
    // in the first extra word gets.
    if (x.extraWordCount != y.extraWordCount) return 13;
    for (uint32_t k = 0; k < x.extraWordCount; ++k) {
        // Extra words that are counted but have no block read as zeros.
        const uint32_t a = x.extraWords ? x.extraWords[k] : 0;
        const uint32_t b = y.extraWords ? y.extraWords[k] : 0;
        if (a != b) return int(13 + k);
    }
    return -1;
}

// Pairs exports by index and tests path, record and data in that order. A removed, added or
// renamed export ends its turn at once; a record difference goes into the header list, and the
// data are still compared. Returns -1 with `error` set when data cannot be read, and the entries
// made until then stay in `out`.
int compareExports(const UpkInfo* a, Window* aData, const UpkInfo* b, Window* bData,
                   PackageDiff* out, KString* error) {
    // Filled by the first export that needs the second look and then shared by the later ones, so
    // the exports are sorted at most once per package.
    ExportPlaces aPlaces, bPlaces;   // for exports whose bulk data offsets moved
    const uint32_t aCount = a->exportTable ? a->exportCount : 0;
    const uint32_t bCount = b->exportTable ? b->exportCount : 0;
    const int sizeWordA = serialSizeWordOf(a);
    const int sizeWordB = serialSizeWordOf(b);
    char pathA[kExportPathRoom];
    char pathB[kExportPathRoom];
    for (uint32_t i = 0; i < aCount || i < bCount; ++i) {
        if (i >= bCount) {
            out->exports.push_back({i, kChangeRemoved, a->exportTable[i].serialSize, 0});
            continue;
        }
        const ExportEntry& y = b->exportTable[i];
        if (i >= aCount) {
            out->exports.push_back({i, kChangeAdded, 0, y.serialSize});
            continue;
        }
        const ExportEntry& x = a->exportTable[i];
        const int rcA = exportPath(a, i, pathA, sizeof pathA);
        const int rcB = exportPath(b, i, pathB, sizeof pathB);
        // The return codes are compared along with the paths. Once either differs, the two exports
        // are taken for different objects, and comparing their data would say nothing.
        if (rcA != rcB || std::strcmp(pathA, pathB) != 0) {
            out->exports.push_back({i, kChangeRenamed, x.serialSize, y.serialSize});
            continue;
        }
        const int word = differingRecordWord(x, y, sizeWordA, sizeWordB);
        if (word >= 0) {
            out->header.push_back({"export " + decimal(i + 1) + " record, word " +
                                       decimal(uint64_t(word)),
                                   "", ""});
        }
        // Different sizes settle the matter without reading. For equal sizes the result becomes 1,
        // 0 or -1 from sameRanges.
        int same = x.serialSize == y.serialSize ? 1 : 0;
        if (same) same = sameRanges(aData, x.serialOffset, bData, y.serialOffset, x.serialSize);
        // The second look reads both exports whole, so it is kept for those whose bytes differ and
        // whose offset changed. It can turn 0 into 1, which leaves the export out of the list, or
        // into -1.
        if (same == 0 && x.serialSize == y.serialSize && x.serialOffset != y.serialOffset)
            same = sameBesideMovedOffsets(a, aData->file, &aPlaces, b, bData->file, &bPlaces, i);
        if (same < 0) {
            appendText(*error, KT("the data of export %u lie outside a package"), i + 1);
            return -1;
        }
        if (!same) out->exports.push_back({i, kChangeData, x.serialSize, y.serialSize});
    }
    return 0;
}

// Nothing the comparison of fields and tables found explains why the header images differ:
// name what does.
void explainImages(const UpkInfo* a, const std::vector<uint8_t>& x, const UpkInfo* b,
                   const std::vector<uint8_t>& y, PackageDiff* out) {
    // The data start goes first because it can differ while the images are equal. Behind it the
    // images must differ, since diffPackages calls this only when one of the two does.
    const uint64_t startA = exportDataStart(a), startB = exportDataStart(b);
    if (startA != startB) {
        out->header.push_back({"export data start", decimal(startA), decimal(startB)});
        return;
    }
    size_t at = 0;
    while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
    // Stopping inside both images means a differing byte. Otherwise the shorter image is the
    // beginning of the longer one, and only the lengths can be named.
    if (at < x.size() && at < y.size()) {
        out->header.push_back({"byte " + decimal(at) + " (outside the tables)", hex(x[at]),
                               hex(y[at])});
    } else {
        out->header.push_back({"package info length", decimal(x.size()), decimal(y.size())});
    }
}

}  // namespace

// The kept part ends where the data of the first export in table order begins, which need not be
// the lowest offset. Without exports it ends with the header. The package size is the upper bound:
// an offset of 5000 in a file of 4000 bytes gives 4000. outsideStretches starts its sweep here.
uint64_t unpackKeptBytes(const UpkInfo* info, uint64_t packageSize) {
    const uint64_t own = info->exportCount && info->exportTable
                             ? info->exportTable[0].serialOffset
                             : packageHeaderEnd(info);
    return own < packageSize ? own : packageSize;
}

// Builds the kept bytes of the package with the header encoded over them. With `layoutAside` the
// serial sizes and offsets are encoded as zeros, so two packages whose exports merely moved or
// changed size can give equal images. The export table is altered meanwhile and put back before
// the return, so nothing else may use `info` during the call.
int headerImage(UpkInfo* info, FILE* package, bool layoutAside, std::vector<uint8_t>* out) {
    const int64_t size = sizeOfFile(package);
    if (size < 0) return -1;
    const uint64_t kept = unpackKeptBytes(info, uint64_t(size));
    const uint64_t headerEnd = packageHeaderEnd(info);
    // The image must hold both parts, as the header may reach beyond the kept bytes. What the file
    // does not fill stays zero until the encoding writes over it.
    const uint64_t end = kept > headerEnd ? kept : headerEnd;
    // Tested before the allocation, so that a huge offset in the table does not ask for that much
    // memory.
    if (end > kPackageLimit) return -1;
    out->assign(size_t(end), 0);
    if (kept > 0 && (seekFile(package, 0) != 0 ||
                     readFile(out->data(), size_t(kept), package) != size_t(kept))) {
        return -1;
    }
    std::vector<uint64_t> saved;
    if (layoutAside && info->exportTable) {
        // The room is taken before the first entry is changed; if memory runs out here, the table
        // is still whole.
        saved.resize(info->exportCount);
        for (uint32_t i = 0; i < info->exportCount; ++i) {
            ExportEntry& e = info->exportTable[i];
            // Size in the upper half, offset in the lower: size 0x10 and offset 0x200 are saved as
            // 0x1000000200.
            saved[i] = uint64_t(e.serialSize) << 32 | e.serialOffset;
            e.serialSize = 0;
            e.serialOffset = 0;
        }
    }
    // The result is held back, since the table has to be restored after a failed encoding too.
    const int rc = encodePackageHeader(info, out->data(), out->size());
    // The layout words as they were read (the encoding wrote the zeros into them).
    const int sizeWord = serialSizeWordOf(info);
    for (size_t i = 0; i < saved.size(); ++i) {
        ExportEntry& e = info->exportTable[i];
        e.serialSize = uint32_t(saved[i] >> 32);
        e.serialOffset = uint32_t(saved[i]);
        e.rawWords[sizeWord] = int32_t(e.serialSize);
        e.rawWords[sizeWord + 1] = int32_t(e.serialOffset);
    }
    return rc;
}

// Compares the summaries and tables first, then the exports' data, then the bytes outside them,
// and the header images last, because their explanation depends on what the earlier steps found.
// Returns 0 whether or not differences exist, and -1 with `error` set on failure; `out` may then
// be partly filled. The infos are not const because headerImage changes their export tables for a
// while.
int diffPackages(UpkInfo* oldInfo, FILE* oldFile, UpkInfo* newInfo, FILE* newFile,
                 PackageDiff* out, KString* error) {
    *out = PackageDiff();
    try {
        compareSummaries(oldInfo, newInfo, out);
        compareNames(oldInfo, newInfo, out);
        compareImports(oldInfo, newInfo, out);
        const int64_t oldSize = sizeOfFile(oldFile);
        const int64_t newSize = sizeOfFile(newFile);
        if (oldSize < 0 || newSize < 0) {
            *error = KT("a package's size cannot be had");
            return -1;
        }
        // Both windows start empty, with their full room allocated once for the whole comparison.
        Window a{oldFile, uint64_t(oldSize), std::vector<uint8_t>(kWindowRoom), 0, 0};
        Window b{newFile, uint64_t(newSize), std::vector<uint8_t>(kWindowRoom), 0, 0};
        if (compareExports(oldInfo, &a, newInfo, &b, out, error) != 0) return -1;
        if (compareOutsideBytes(oldInfo, oldFile, uint64_t(oldSize), newInfo, newFile,
                                uint64_t(newSize), out) != 0) {
            *error = KT("the bytes outside the exports' data cannot be read");
            return -1;
        }

        std::vector<uint8_t> oldImage, newImage;
        if (headerImage(oldInfo, oldFile, true, &oldImage) != 0 ||
            headerImage(newInfo, newFile, true, &newImage) != 0) {
            *error = KT("the bytes before a package's export data cannot be read");
            return -1;
        }
        // Speaks of the header alone: the images agree with sizes and offsets set aside, and the
        // export data start at the same place. `exports` may still list changed data.
        out->layoutOnly = oldImage == newImage &&
                          exportDataStart(oldInfo) == exportDataStart(newInfo);
        // The images differ, but no field, name or import accounts for it so far.
        if (!out->layoutOnly && out->header.empty() && out->names.empty() &&
            out->imports.empty()) {
            // A removed, added or renamed export explains differing images by itself. Changed data
            // do not, so with nothing but those the differing place is still looked up.
            bool renamed = false;
            for (const ExportDifference& e : out->exports)
                renamed = renamed || e.change != kChangeData;
            if (!renamed) explainImages(oldInfo, oldImage, newInfo, newImage, out);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        *error = KT("not enough memory");
        return -1;
    }
}
