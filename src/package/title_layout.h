// Title layouts: some games changed the summary and the tables of the standard package.
// Each row of the table says, for one (fileVersion, licenseeVersion), which extra words sit
// where in the summary, how a name entry and an export record are stored and which
// compressionFlags the title writes. A reader picks the row by the versions and keeps it
// only when the content confirms it (summary_layout.cpp); anything no row confirms is read
// as the standard layout, row 0. Adding a title is adding a row (and its fixture).
//
// Whether the rows are read is the reader's choice for each package (UpkInfo::titleLayouts):
// the exported functions read every package in the standard layout, as they always have.
#ifndef KESTRUNE_TITLE_LAYOUT_H
#define KESTRUNE_TITLE_LAYOUT_H

#include <cstddef>
#include <cstdint>

// How one name entry is stored.
enum class NameForm : uint8_t {
    k8BitFlags8,    // length, 8-bit text, two flag words (the standard entry)
    k8BitFlags4,    // length, 8-bit text, one flag word
    kUtf16,         // negative length (UTF-16 code units), the units, no flag words
    k8BitNoFlags,   // length, 8-bit text, no flag words
};

// How an export record is stored.
enum class ExportForm : uint8_t {
    kByVersion,      // the standard choice by fileVersion (18 words at 805, else 17 + count
                     // above 536, else the component-map form)
    kStandard,       // 17 words + net-object words (word 11 counts them)
    kComponentMap,   // the form of versions up to 536 (word 10 counts map entries)
    kByContent,      // the 18-word form, or the standard form where only it tiles the data
};

// Why a title's packages are not read.
enum class LayoutRefusal : uint8_t {
    kNone,
    kOodle,       // chunks in a codec kestrune cannot decode
    kEncrypted,   // the tables from nameOffset to headerSize are encrypted
};

// Where a compressed package keeps its chunk table.
enum class ChunkPlace : uint8_t {
    kBehindChunkCount,   // right behind the chunkCount word of the summary
    kEncrypted,          // inside the encrypted tables (never read)
};

struct TitleLayout {
    const char* name;          // "684/194"; "standard" for row 0
    const char* description;   // what differs, for info: "UTF-16 names, cooked word"
    uint16_t fileVersion;      // 0 in row 0: any version no other row takes
    uint16_t licenseeFirst;    // the licensee versions the row takes, inclusive
    uint16_t licenseeLast;
    uint32_t requiredFlags;    // packageFlags bits the row needs (0: none)
    bool wideFolderName;       // the folder name may be UTF-16 (a negative stored length)
    bool cookedWord;           // one word right behind packageFlags when it has 0x8 (cooked)
    uint8_t middleWords;       // words between the table block and the generation count
                               // (0: found by the standard generation scan)
    uint8_t wordsAfterCooker;  // words between cookerVersion and compressionFlags
    uint8_t wordsAfterSource;  // words behind packageSource in an uncompressed summary
    bool additionalPackages;   // the last of those counts texts (additional packages) that
                               // follow up to the name table
    NameForm names;
    ExportForm exports;
    uint32_t codec;            // the compressionFlags the title writes (0: not compressed)
    LayoutRefusal refusal;
    ChunkPlace chunks;
};

constexpr uint32_t kCookedPackageFlag = 0x8;
constexpr size_t kMostLayoutWords = 8;   // the most words any row puts behind cookerVersion

// The table; row 0 is the standard layout.
const TitleLayout* titleLayouts(size_t* count);
const TitleLayout* standardLayout();
// The row for these versions and flags (row 0 when no other row takes them).
const TitleLayout* titleLayoutFor(uint16_t fileVersion, uint16_t licenseeVersion,
                                  uint32_t packageFlags);
// The row whose versions match, whatever the flags (row 0 when none).
const TitleLayout* titleLayoutForVersions(uint16_t fileVersion, uint16_t licenseeVersion);
bool isStandardLayout(const TitleLayout* layout);

#endif
