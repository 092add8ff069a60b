// The in-memory record of one package: the summary's fields and raw pieces (written back
// unchanged) and the loaded tables, all owned by the record. releaseUpkInfo frees them and
// may be called any number of times; the destructor calls it too.
#ifndef KESTRUNE_UPK_INFO_H
#define KESTRUNE_UPK_INFO_H

#include <cstddef>
#include <cstdint>

constexpr uint16_t kLayoutAVersion = 805;        // export records of 18 words
constexpr uint16_t kLayoutCMaxVersion = 536;     // 536 and below: layout C, above: B
constexpr uint16_t kAdjustedNameCountVersion = 610;
constexpr uint32_t kAdjustedNameCountFlag = 0x80000;   // bit 19 of packageFlags
constexpr size_t kNameTextRoom = 1000;           // the most bytes a stored name may have

// One name. Its text lives in UpkInfo::nameTexts at textStart: the stored bytes followed by
// one zero byte, so every consumer sees a terminated text and the writer gets the bytes back.
struct NameEntry {
    uint32_t textLength;   // as stored
    uint32_t textStart;    // offset into UpkInfo::nameTexts
    uint32_t typeWord;
    uint32_t offsetWord;
};

// One import: seven signed words as stored.
constexpr int kImportClassName = 2;
constexpr int kImportOuterRef = 4;
constexpr int kImportObjectName = 5;
constexpr size_t kImportRecordSize = 28;
struct ImportEntry {
    int32_t words[7];
};

// One export: the first 13 words as stored, the extra words behind them, and the serial
// size and offset taken out of the layout's words (written back into them by the header
// writer).
constexpr int kExportClassRef = 0;
constexpr int kExportOuterRef = 2;
constexpr int kExportObjectName = 3;
constexpr int kExportNameNumber = 4;
constexpr size_t kExportFixedSize = 52;
struct ExportEntry {
    int32_t rawWords[13];
    uint32_t extraWordCount;
    uint32_t* extraWords;
    uint32_t serialSize;
    uint32_t serialOffset;
};

// One record of a compressed package's chunk table, 16 bytes as stored.
struct ChunkEntry {
    uint32_t uncompressedOffset;
    uint32_t uncompressedSize;
    uint32_t compressedOffset;
    uint32_t compressedSize;
};

struct TitleLayout;

struct UpkInfo {
    // Whether readSummary may read the package in a title layout (title_layout.h): set by
    // whoever reads, before the summary is read, and kept by releaseUpkInfo. The library, the
    // tool and the package API read every layout; the exported functions clear it and read
    // every package in the standard layout, as they always have.
    bool titleLayouts = true;
    // The title layout the package was read in (title_layout.h); null: the standard layout
    // chosen by fileVersion alone, as the exported functions read every package.
    const TitleLayout* layout = nullptr;
    // head, 16 bytes
    uint8_t packageTag[4] = {};
    uint16_t fileVersion = 0;
    uint16_t licenseeVersion = 0;
    uint32_t headerSize = 0;
    uint32_t folderNameLength = 0;   // bytes of folderName
    uint8_t* folderName = nullptr;
    bool folderNameWide = false;     // stored as UTF-16: the head holds -(length / 2)
    // tableBlock, 32 bytes (nameCount in its true form)
    uint32_t packageFlags = 0;
    bool hasCookedWord = false;      // a title's word right behind packageFlags
    uint32_t cookedWord = 0;
    uint32_t nameCount = 0;
    uint32_t nameOffset = 0;
    uint32_t exportCount = 0;
    uint32_t exportOffset = 0;
    uint32_t importCount = 0;
    uint32_t importOffset = 0;
    uint32_t dependsOffset = 0;
    uint8_t* middleBytes = nullptr;
    // generationBlock, 32 bytes
    uint32_t generationWord0 = 0;
    uint32_t generationExportCount = 0;
    uint32_t generationNameCount = 0;
    uint32_t generationWords3to5[3] = {};
    // A title's words between cookerVersion (word 5) and compressionFlags, as stored.
    uint32_t layoutWordCount = 0;
    uint32_t layoutWords[8] = {};
    uint32_t compressionFlags = 0;
    uint32_t chunkCount = 0;
    uint8_t* tailBytes = nullptr;
    // tables
    NameEntry* nameTable = nullptr;
    char* nameTexts = nullptr;        // the texts of nameTable, each zero-terminated
    ImportEntry* importTable = nullptr;
    ExportEntry* exportTable = nullptr;
    // The export record form the table was read in: 0 by fileVersion, else 'A' (18 words),
    // 'B' (17 + word 11) or 'C' (component maps).
    char exportLayout = 0;
    // One block holding the extra words of every export that readExportTable loaded; their
    // extraWords point into it. Extra words outside it are freed one by one.
    uint32_t* extraWordPool = nullptr;
    size_t extraWordPoolWords = 0;
    // sizes
    uint32_t middleSize = 0;
    uint32_t summaryEnd = 0;
    uint32_t tailSize = 0;
    uint32_t chunkTableCount = 0;
    ChunkEntry* chunkTable = nullptr;

    UpkInfo() = default;
    UpkInfo(const UpkInfo&) = delete;
    UpkInfo& operator=(const UpkInfo&) = delete;
    ~UpkInfo();
};

void releaseUpkInfo(UpkInfo* info);
// Frees only the export table, its extra words and their pool (before a table is read again).
void releaseExportTable(UpkInfo* info);

#endif
