// Package summary: the 16-byte head, the folder name, tableBlock, the middle bytes whose
// length the generation scan finds, generationBlock and, for an uncompressed package, the
// tail up to nameOffset. Every piece is held raw so writeSummary puts the same bytes back.
//
// The generation scan looks 20 to 56 bytes behind tableBlock for the pair (exportCount,
// nameCount): it is the first generation record, and the word in front of it is the number
// of records G. With G of 2 or more the summary holds G records of 12 bytes; generationBlock
// is then taken around the last one, which carries the same pair.
#include "package/summary.h"

#include <cstdlib>
#include <cstring>

#include "package/byte_reader.h"
#include "package/layout_confirm.h"
#include "package/title_layout.h"
#include "platform/platform.h"

namespace {

constexpr size_t kHeadSize = 16;
constexpr size_t kBlockSize = 32;
constexpr size_t kScanWindow = 64;
constexpr uint32_t kScanFirst = 20;
constexpr uint32_t kScanLast = 56;
constexpr uint32_t kDefaultMiddle = 16;
constexpr uint32_t kGenerationRecordSize = 12;

// Where the reading stands in its source.
struct Cursor {
    const PackageSource* source;
    uint64_t pos;
};

// Up to n bytes at the cursor; the number read.
size_t readSome(Cursor& c, void* buffer, size_t n) {
    const size_t got = sourceRead(c.source, c.pos, buffer, n);
    c.pos += got;
    return got;
}

bool readExactly(Cursor& c, void* buffer, size_t n) {
    return n == 0 || readSome(c, buffer, n) == n;
}

// A buffer of n bytes filled from the source; n must already be known to fit in it.
bool readPiece(Cursor& c, uint32_t n, uint8_t** out) {
    *out = nullptr;
    if (n == 0) return true;
    uint8_t* piece = static_cast<uint8_t*>(std::malloc(n));
    if (!piece) return false;
    if (!readExactly(c, piece, n)) {
        std::free(piece);
        return false;
    }
    *out = piece;
    return true;
}

void decodeTableBlock(const uint8_t* b, UpkInfo* info) {
    info->packageFlags = loadU32(b);
    info->nameCount = loadU32(b + 4);
    info->nameOffset = loadU32(b + 8);
    info->exportCount = loadU32(b + 12);
    info->exportOffset = loadU32(b + 16);
    info->importCount = loadU32(b + 20);
    info->importOffset = loadU32(b + 24);
    info->dependsOffset = loadU32(b + 28);
}

void decodeGenerationBlock(const uint8_t* b, UpkInfo* info) {
    info->generationWord0 = loadU32(b);
    info->generationExportCount = loadU32(b + 4);
    info->generationNameCount = loadU32(b + 8);
    for (int i = 0; i < 3; ++i) info->generationWords3to5[i] = loadU32(b + 12 + 4 * i);
    info->compressionFlags = loadU32(b + 24);
    info->chunkCount = loadU32(b + 28);
}

bool hasAdjustedNameCount(const UpkInfo* info) {
    return info->fileVersion == kAdjustedNameCountVersion &&
           (info->packageFlags & kAdjustedNameCountFlag) != 0;
}

// middleSize from the scan of the bytes behind tableBlock (which begin at file offset
// `scanStart`); `got` of the window's bytes were read.
uint32_t scanGenerations(Cursor& c, const UpkInfo* info, const uint8_t* window, size_t got,
                         uint64_t scanStart, uint64_t fileSize) {
    for (uint32_t i = kScanFirst; i <= kScanLast; ++i) {
        if (i + 8 > got) break;
        if (loadU32(window + i) != info->exportCount ||
            loadU32(window + i + 4) != info->nameCount)
            continue;
        const uint32_t generations = loadU32(window + i - 4);
        if (generations < 2) return i - 4;
        // Several records: the last one stands 12 x (G - 1) bytes further on.
        const uint64_t further = uint64_t(kGenerationRecordSize) * (generations - 1);
        const uint64_t last = scanStart + i + further;
        if (last + 8 > fileSize || further + i - 4 > UINT32_MAX - kBlockSize) return i - 4;
        uint8_t pair[8];
        c.pos = last;
        if (!readExactly(c, pair, 8)) return i - 4;
        if (loadU32(pair) == info->exportCount && loadU32(pair + 4) == info->nameCount)
            return uint32_t(i - 4 + further);
        return i - 4;
    }
    return kDefaultMiddle;
}

void failSummary(UpkInfo* info) {
    info->layout = nullptr;
    info->folderNameWide = false;
    info->hasCookedWord = false;
    info->cookedWord = 0;
    info->layoutWordCount = 0;
    info->exportLayout = 0;
    std::free(info->folderName);
    std::free(info->middleBytes);
    std::free(info->tailBytes);
    info->folderName = nullptr;
    info->middleBytes = nullptr;
    info->tailBytes = nullptr;
    info->summaryEnd = 0;
    info->middleSize = 0;
    info->tailSize = 0;
}

// The bytes between the generation block's end and summaryEnd of an uncompressed package,
// kept whole for the header writer. Returns summaryEnd, or -1 when they pass the file.
int64_t readSummaryTail(UpkInfo* info, Cursor& c, uint64_t fileSize, uint64_t generationEnd) {
    if (info->compressionFlags != 0 || info->summaryEnd <= generationEnd) return info->summaryEnd;
    if (info->summaryEnd > fileSize ||
        !readPiece(c, uint32_t(info->summaryEnd - generationEnd), &info->tailBytes)) {
        failSummary(info);
        return -1;
    }
    info->tailSize = uint32_t(info->summaryEnd - generationEnd);
    return info->summaryEnd;
}

// The summary in the standard layout (the only one the exported functions read).
int64_t readStandardSummary(UpkInfo* info, Cursor& c) {
    c.pos = 0;
    const uint64_t fileSize = c.source->size;

    failSummary(info);   // a record read before gives its pieces back first
    uint8_t head[kHeadSize];
    if (!readExactly(c, head, kHeadSize)) return -1;
    std::memcpy(info->packageTag, head, 4);
    info->fileVersion = uint16_t(head[4] | head[5] << 8);
    info->licenseeVersion = uint16_t(head[6] | head[7] << 8);
    info->headerSize = loadU32(head + 8);
    info->folderNameLength = loadU32(head + 12);
    // The folder name and tableBlock must fit in what the file holds.
    if (uint64_t(info->folderNameLength) + kHeadSize + kBlockSize > fileSize ||
        !readPiece(c, info->folderNameLength, &info->folderName)) {
        failSummary(info);
        return -1;
    }

    uint8_t block[kBlockSize];
    if (!readExactly(c, block, kBlockSize)) {
        failSummary(info);
        return -1;
    }
    decodeTableBlock(block, info);
    if (hasAdjustedNameCount(info)) info->nameCount -= info->nameOffset;
    info->summaryEnd = info->nameOffset;
    info->middleSize = kDefaultMiddle;
    info->tailSize = 0;
    const uint64_t afterTable = kHeadSize + uint64_t(info->folderNameLength) + kBlockSize;

    uint8_t window[kScanWindow];
    const size_t got = readSome(c, window, kScanWindow);
    info->middleSize = scanGenerations(c, info, window, got, afterTable, fileSize);

    const uint64_t generationEnd = afterTable + info->middleSize + kBlockSize;
    c.pos = afterTable;
    if (generationEnd > fileSize || !readPiece(c, info->middleSize, &info->middleBytes) ||
        !readExactly(c, block, kBlockSize)) {
        failSummary(info);
        return -1;
    }
    decodeGenerationBlock(block, info);

    return readSummaryTail(info, c, fileSize, generationEnd);
}

// The summary as a title row lays it out: a folder name that may be UTF-16, a word behind
// packageFlags in cooked packages, the generation count at a fixed place, words between
// cookerVersion and compressionFlags. -1 when it does not fit the file or the generation
// record there is not (exportCount, nameCount): the row is then not the package's.
int64_t readRowSummary(UpkInfo* info, Cursor& c, const TitleLayout* row) {
    c.pos = 0;
    failSummary(info);
    const uint64_t fileSize = c.source->size;
    uint8_t head[kHeadSize];
    if (!readExactly(c, head, kHeadSize)) return -1;
    std::memcpy(info->packageTag, head, 4);
    info->fileVersion = uint16_t(head[4] | head[5] << 8);
    info->licenseeVersion = uint16_t(head[6] | head[7] << 8);
    info->headerSize = loadU32(head + 8);
    const int32_t stored = int32_t(loadU32(head + 12));
    uint64_t folderBytes = uint64_t(stored);
    if (stored < 0) {
        if (!row->wideFolderName) return -1;
        folderBytes = 2 * uint64_t(-int64_t(stored));
        info->folderNameWide = true;
    }
    if (folderBytes + kHeadSize + kBlockSize + 4 > fileSize) {
        failSummary(info);
        return -1;
    }
    info->folderNameLength = uint32_t(folderBytes);
    uint8_t block[kBlockSize];
    if (!readPiece(c, info->folderNameLength, &info->folderName) || !readExactly(c, block, 4)) {
        failSummary(info);
        return -1;
    }
    uint64_t afterTable = kHeadSize + folderBytes + kBlockSize;
    if (row->cookedWord && (loadU32(block) & kCookedPackageFlag) != 0) {
        uint8_t word[4];
        if (!readExactly(c, word, 4)) {
            failSummary(info);
            return -1;
        }
        info->hasCookedWord = true;
        info->cookedWord = loadU32(word);
        afterTable += 4;
    }
    if (!readExactly(c, block + 4, kBlockSize - 4)) {
        failSummary(info);
        return -1;
    }
    decodeTableBlock(block, info);
    if (hasAdjustedNameCount(info)) info->nameCount -= info->nameOffset;
    info->summaryEnd = info->nameOffset;

    // The generation count stands middleWords words behind the table block; the block read
    // as generationBlock begins 4 bytes in front of the last record's pair.
    const uint64_t fixed = 4 * uint64_t(row->middleWords);
    const uint64_t layoutBytes = 4 * uint64_t(row->wordsAfterCooker);
    // With one generation (every real package) the middle bytes and generationBlock are
    // read in one piece from here; several generations need a second look.
    const size_t generationSize = size_t(kBlockSize + layoutBytes);
    const size_t oneGeneration = size_t(fixed) + generationSize;
    uint8_t run[4 * 8 + kBlockSize + 4 * kMostLayoutWords];
    if (row->middleWords > 8 || row->wordsAfterCooker > kMostLayoutWords ||
        afterTable + oneGeneration > fileSize || !readExactly(c, run, oneGeneration)) {
        failSummary(info);
        return -1;
    }
    const uint32_t generations = loadU32(run + fixed);
    if (generations == 0 || generations > fileSize / kGenerationRecordSize) {
        failSummary(info);
        return -1;
    }
    const uint64_t middle = fixed + uint64_t(kGenerationRecordSize) * (generations - 1);
    const uint64_t generationEnd = afterTable + middle + kBlockSize + layoutBytes;
    if (generationEnd > fileSize || middle > UINT32_MAX) {
        failSummary(info);
        return -1;
    }
    info->middleSize = uint32_t(middle);
    uint8_t generation[kBlockSize + 4 * kMostLayoutWords];
    if (generations == 1) {
        std::memcpy(generation, run + fixed, generationSize);
        info->middleBytes = fixed ? static_cast<uint8_t*>(std::malloc(size_t(fixed))) : nullptr;
        if (fixed && !info->middleBytes) {
            failSummary(info);
            return -1;
        }
        if (fixed) std::memcpy(info->middleBytes, run, size_t(fixed));
    } else {
        c.pos = afterTable;
        if (!readPiece(c, info->middleSize, &info->middleBytes) ||
            !readExactly(c, generation, generationSize)) {
            failSummary(info);
            return -1;
        }
    }
    if (loadU32(generation + 4) != info->exportCount ||
        loadU32(generation + 8) != info->nameCount) {
        failSummary(info);
        return -1;
    }
    // Words 0 to 5, the title's words, then compressionFlags and chunkCount.
    uint8_t standard[kBlockSize];
    std::memcpy(standard, generation, 24);
    std::memcpy(standard + 24, generation + 24 + layoutBytes, 8);
    decodeGenerationBlock(standard, info);
    info->layoutWordCount = row->wordsAfterCooker;
    for (uint32_t i = 0; i < info->layoutWordCount; ++i)
        info->layoutWords[i] = loadU32(generation + 24 + 4 * i);
    info->layout = row;

    return readSummaryTail(info, c, fileSize, generationEnd);
}

// A title row when the versions name one and the content confirms it; otherwise the
// standard reading. The stream is left where that reading leaves it.
int64_t readSummaryInLayouts(UpkInfo* info, Cursor& c) {
    uint8_t head[kHeadSize];
    c.pos = 0;
    if (!readExactly(c, head, kHeadSize)) return readStandardSummary(info, c);
    const TitleLayout* row = titleLayoutForVersions(uint16_t(head[4] | head[5] << 8),
                                                    uint16_t(head[6] | head[7] << 8));
    if (isStandardLayout(row)) return readStandardSummary(info, c);
    const int64_t end = row->middleWords == 0 ? readStandardSummary(info, c)
                                              : readRowSummary(info, c, row);
    if (end >= 0) {
        info->layout = row;
        const uint64_t after = c.pos;
        if (layoutConfirmedIn(c.source, info)) {
            c.pos = after;
            return end;
        }
    }
    return readStandardSummary(info, c);
}

// The reading of `read` over the stream from its position on, the stream left where the
// reading stopped.
template <typename Read>
int64_t readSummaryOfStream(UpkInfo* info, FILE* f, Read read) {
    const int64_t start = tellFile(f);
    FileSource s;
    if (start < 0 || !openFileSource(&s, f, uint64_t(start))) {
        failSummary(info);
        return -1;
    }
    Cursor c{&s.source, 0};
    const int64_t end = read(c);
    if (placeFileSource(&s, c.pos) != 0 && end >= 0) {
        failSummary(info);
        return -1;
    }
    return end;
}

}  // namespace

int64_t readSummaryFrom(UpkInfo* info, const PackageSource* source, uint64_t* end) {
    Cursor c{source, 0};
    const int64_t rc = info->titleLayouts ? readSummaryInLayouts(info, c)
                                          : readStandardSummary(info, c);
    if (end) *end = c.pos;
    return rc;
}

int64_t readSummary(UpkInfo* info, FILE* f) {
    return readSummaryOfStream(info, f, [info](Cursor& c) {
        return info->titleLayouts ? readSummaryInLayouts(info, c) : readStandardSummary(info, c);
    });
}

int64_t readSummaryAs(UpkInfo* info, FILE* f, const TitleLayout* row) {
    return readSummaryOfStream(info, f, [info, row](Cursor& c) {
        if (isStandardLayout(row)) return readStandardSummary(info, c);
        const int64_t end =
            row->middleWords == 0 ? readStandardSummary(info, c) : readRowSummary(info, c, row);
        if (end >= 0) info->layout = row;
        return end;
    });
}

namespace {

// The bytes a title row adds to the summary's fixed blocks.
uint64_t extraSummaryBytes(const UpkInfo* info) {
    return (info->hasCookedWord ? 4 : 0) + 4 * uint64_t(info->layoutWordCount);
}

}  // namespace

uint64_t chunkTableStart(const UpkInfo* info) {
    return kHeadSize + uint64_t(info->folderNameLength) + kBlockSize + info->middleSize +
           kBlockSize + extraSummaryBytes(info);
}

uint64_t packageFlagsStart(const UpkInfo* info) {
    return kHeadSize + uint64_t(info->folderNameLength);
}

uint64_t summarySize(const UpkInfo* info) {
    if (info->summaryEnd == 0) return 0;
    return kHeadSize + uint64_t(info->folderNameLength) + kBlockSize + info->middleSize +
           kBlockSize + info->tailSize + extraSummaryBytes(info);
}

namespace {

// The summary's fixed blocks and where the raw pieces lie, in the order they are written.
struct SummaryPieces {
    uint8_t head[kHeadSize];
    uint8_t table[kBlockSize + 4];
    uint8_t generation[kBlockSize + 4 * kMostLayoutWords];
    struct {
        const void* data;
        size_t size;
    } pieces[6];
};

// False when a piece that has a size has no bytes.
bool gatherSummary(const UpkInfo* info, SummaryPieces* out) {
    if ((info->folderNameLength && !info->folderName) || info->layoutWordCount > kMostLayoutWords ||
        (info->middleSize && !info->middleBytes) || (info->tailSize && !info->tailBytes))
        return false;
    uint8_t* head = out->head;
    std::memcpy(head, info->packageTag, 4);
    head[4] = uint8_t(info->fileVersion);
    head[5] = uint8_t(info->fileVersion >> 8);
    head[6] = uint8_t(info->licenseeVersion);
    head[7] = uint8_t(info->licenseeVersion >> 8);
    storeU32(head + 8, info->headerSize);
    storeU32(head + 12, info->folderNameWide ? uint32_t(-int64_t(info->folderNameLength / 2))
                                             : info->folderNameLength);

    uint8_t* table = out->table;
    const uint32_t tableWords[8] = {
        info->packageFlags,
        hasAdjustedNameCount(info) ? info->nameCount + info->nameOffset : info->nameCount,
        info->nameOffset, info->exportCount, info->exportOffset, info->importCount,
        info->importOffset, info->dependsOffset};
    size_t tableSize = 0;
    for (int i = 0; i < 8; ++i) {
        storeU32(table + tableSize, tableWords[i]);
        tableSize += 4;
        if (i == 0 && info->hasCookedWord) {
            storeU32(table + tableSize, info->cookedWord);
            tableSize += 4;
        }
    }

    uint8_t* generation = out->generation;
    const uint32_t generationWords[8] = {
        info->generationWord0,        info->generationExportCount,
        info->generationNameCount,    info->generationWords3to5[0],
        info->generationWords3to5[1], info->generationWords3to5[2],
        info->compressionFlags,       info->chunkCount};
    size_t generationSize = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == 6)
            for (uint32_t k = 0; k < info->layoutWordCount; ++k) {
                storeU32(generation + generationSize, info->layoutWords[k]);
                generationSize += 4;
            }
        storeU32(generation + generationSize, generationWords[i]);
        generationSize += 4;
    }

    out->pieces[0] = {head, kHeadSize};
    out->pieces[1] = {info->folderName, info->folderNameLength};
    out->pieces[2] = {table, tableSize};
    out->pieces[3] = {info->middleBytes, info->middleSize};
    out->pieces[4] = {generation, generationSize};
    out->pieces[5] = {info->tailBytes, info->tailSize};
    return true;
}

}  // namespace

int writeSummary(const UpkInfo* info, FILE* f) {
    SummaryPieces summary;
    if (info->summaryEnd == 0 || !gatherSummary(info, &summary)) return -1;
    for (const auto& piece : summary.pieces)
        if (piece.size && writeFile(piece.data, piece.size, f) != piece.size) return -1;
    return 0;
}

int encodeSummary(const UpkInfo* info, uint8_t* out, size_t room) {
    SummaryPieces summary;
    if (info->summaryEnd == 0 || summarySize(info) > room || !gatherSummary(info, &summary))
        return -1;
    for (const auto& piece : summary.pieces) {
        if (piece.size) std::memcpy(out, piece.data, piece.size);
        out += piece.size;
    }
    return 0;
}
