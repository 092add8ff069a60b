// Builds package files in memory from a plain description: the summary (with any number of
// generation records and the 610 name-count form), the three tables in the layout that the
// file version selects, gaps of the package's own bytes between the pieces, and the export
// data. A second step turns a package into its chunk-compressed form (LZO1X or zlib blocks)
// or into one whole-file stream.
// Used by the tests, the fuzz seeds, the benchmarks and the sample generator.
#ifndef KESTRUNE_UPK_BUILDER_H
#define KESTRUNE_UPK_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

struct BuiltName {
    std::string text;
    bool storeZero = true;      // stored length includes a terminating zero byte
    uint32_t typeWord = 0x10;
    uint32_t offsetWord = 0;
};

struct BuiltImport {
    int32_t words[7] = {0, 0, 0, 0, 0, 0, 0};   // 2 className, 4 outerRef, 5 objectName
};

struct BuiltExport {
    int32_t classRef = 0;
    int32_t outerRef = 0;
    int32_t objectName = 0;
    int32_t nameNumber = 0;
    std::vector<uint8_t> data;
    // Layout B: word 11 (extra words = 4 + countWord). Layout C: word 10 (5 + 3 x countWord
    // when non-zero) and word 12 (5 + word12 when word 10 is 0). Ignored for layout A.
    uint32_t countWord = 0;
    uint32_t countWord12 = 0;
};

struct PackageSpec {
    uint16_t fileVersion = 805;
    uint16_t licenseeVersion = 0;
    uint32_t packageFlags = 0;
    std::string folderName = "None";
    uint32_t generationCount = 1;   // generation records of (exportCount, nameCount, 0)
    std::vector<BuiltName> names;
    std::vector<BuiltImport> imports;
    std::vector<BuiltExport> exports;
    // Bytes of the package's own (a recognisable pattern) placed between the pieces.
    uint32_t tailBytes = 0;             // between generationBlock and the name table
    uint32_t gapAfterNames = 0;         // between the name and import tables
    uint32_t gapAfterImports = 0;       // between the import and export tables
    uint32_t gapBeforeData = 0;         // between the export table and export 0's data
    bool exportDataBackToBack = true;   // exports laid back to back in table order
};

struct BuiltPackage {
    std::vector<uint8_t> bytes;
    uint32_t summarySize = 0;     // 80 + folder name + middle bytes (no tail)
    uint32_t nameOffset = 0;
    uint32_t importOffset = 0;
    uint32_t exportOffset = 0;
    uint32_t headerEnd = 0;       // end of the last table
    uint32_t dataOffset = 0;      // export 0's serialOffset
};

// The package; every serial size and offset set from the data placed.
BuiltPackage buildPackage(const PackageSpec& spec);

struct CompressOptions {
    uint32_t chunkSize = 1u << 20;      // uncompressed bytes per chunk
    uint32_t blockSize = 128u << 10;    // uncompressed bytes per block
    bool storeChunks = false;           // every chunk stored (compressedSize == uncompressedSize)
    bool alternateChunks = false;       // stored and compressed chunks in turn
    bool storeBlocks = false;           // inside compressed chunks, blocks stored
    uint32_t compressionFlags = 2;      // 1: zlib blocks; anything else: LZO1X blocks
    // Chunks from the end of the summary on, dependsOffset kept: the layout the engine
    // writes. Otherwise from the name table on, the tail between the chunk table and the
    // chunks, dependsOffset moved to the end of that tail.
    bool engineLayout = false;
    uint32_t extraFlags = 0x20000000;   // further top-byte flag bits of a real compressed package
};

struct CompressedPackage {
    std::vector<uint8_t> bytes;       // the chunk-compressed package
    std::vector<uint8_t> plain;       // the uncompressed package it expands to, byte for byte
    uint32_t chunkCount = 0;
};

// Compresses everything from the name table on into chunks. `plain` must come from
// buildPackage (its summary is re-read here); its dependsOffset is set so that the header
// bytes between the chunk table and the first chunk are exactly the package's tail.
CompressedPackage compressPackage(const BuiltPackage& plain, const CompressOptions& options);

// The chunk table as some modding tools write it: each compressed chunk's compressedSize
// given as 16 + blocks x 131072 + its blocks' bytes (the blocks counted from its stream
// header) in place of 16 + 8 x blocks + its blocks' bytes; with `marker`, the 12 bytes such
// tools append behind the last chunk (ending in "LECL"). `tableAt` is the chunk table's
// offset, `chunkCount` its entries; stored chunks (both sizes equal) are left as they are.
std::vector<uint8_t> moddingToolForm(const std::vector<uint8_t>& compressed, uint32_t tableAt,
                                     uint32_t chunkCount, bool marker);

// A well-formed random package of the given seed (layout, names, nesting, sizes all drawn
// from the seed), for property tests and fuzz seeds.
PackageSpec randomPackageSpec(uint32_t seed, uint32_t maxExports = 40);

// One chunk in the compressed-chunk layout (header, block table, blocks), for decoder tests;
// method 1 zlib (level 6), else LZO1X-1.
std::vector<uint8_t> compressChunk(const std::vector<uint8_t>& data, uint32_t blockSize,
                                   bool storeBlocks, uint32_t method = 2);

// The whole package as one compressed stream (the whole-file kind; its
// ".uncompressed_size" file holds package.size()).
std::vector<uint8_t> compressWholeFile(const std::vector<uint8_t>& package, uint32_t method,
                                       uint32_t blockSize = 128u << 10, bool storeBlocks = false);


// --- Packages in the layouts of other titles ---------------------------------------------
// How a title changes the standard package, in the builder's own terms (independent of the
// library's table of layouts, so that tests compare the library with a second account).
struct TitleSpec {
    enum Names { kFlags8, kFlags4, kUtf16, kNoFlags };
    enum Exports { kRecordsB, kRecordsC, kRecordsA };   // 17 + word 11, component maps, 18
    bool wideFolderName = false;     // folder name as UTF-16 with a negative length
    bool cookedWord = false;         // a word behind packageFlags when packageFlags has 0x8
    uint32_t middleWords = 4;        // words between the table block and the generation count
    uint32_t wordsAfterCooker = 0;   // words between cookerVersion and compressionFlags
    uint32_t wordsAfterSource = 0;   // words behind packageSource
    bool additionalPackages = false; // the last of those counts the texts that follow
    std::vector<std::string> additional;
    Names names = kFlags8;
    Exports exports = kRecordsB;
    // Refusal fixtures: a summary saying this codec with one chunk whose bytes are noise
    // (0x400), or encrypted tables (compressionFlags 1, no chunks, noise from nameOffset).
    uint32_t refusedCodec = 0;
    bool encrypted = false;
};

// The package in the title's layout: headerSize is where the export data begin, the tables
// lie end to end (the spec's gaps are not used) and the data back to back in table order.
// summarySize is the end of the chunkCount word; nameOffset the end of the tail.
BuiltPackage buildTitlePackage(const PackageSpec& spec, const TitleSpec& title);
// Its chunk-compressed form as those titles write it: the summary up to chunkCount, the
// chunk table, the tail in the clear, then chunks of `chunkSize` bytes from the name table
// on, each one stream of 131072-byte blocks in `method` (1 zlib, 2 LZO).
CompressedPackage compressTitlePackage(const BuiltPackage& plain, uint32_t method,
                                       uint32_t chunkSize = 1u << 20);

// One fixture for each layout the library knows, named as its row: the package (and, for a
// title whose packages are compressed, that form too).
struct TitleFixture {
    std::string row;            // "684/194", "standard", ...
    std::string why;            // what the fixture shows
    PackageSpec spec;
    TitleSpec title;
    uint32_t method = 0;        // compressed form: 1 zlib, 2 LZO, 0 none
    bool refused = false;       // the tool refuses it by name
};
std::vector<TitleFixture> titleFixtures();
// The bytes of a fixture (its compressed form where it has one).
std::vector<uint8_t> titleFixtureBytes(const TitleFixture& fixture);

// --- Bulk data inside exports ------------------------------------------------------------
// A bulk data header in an export's data: 16 bytes (flags, elementCount, sizeOnDisk,
// offsetInFile) that setBulkDataOffsets fills in once the package is laid out.
struct BuiltBulkData {
    uint32_t exportIndex = 0;
    uint32_t at = 0;               // the header's position in the export's data
    uint32_t flags = 0;            // 0x10: LZO payload, 0x40: payload in another export
    int32_t elementCount = 0;
    int32_t sizeOnDisk = 0;
    int32_t targetExport = -1;     // 0x40: the export holding the payload
    uint32_t targetAt = 0;         //       and where in it
    int64_t offset = -1;           // >= 0: offsetInFile as given (0x01, stale ones)
};

// Writes every header into the package built from `spec` (exports back to back in table
// order): offsetInFile is the header's own end, the target's position (targetExport), or
// `offset` when given.
void setBulkDataOffsets(BuiltPackage* package, const PackageSpec& spec,
                        const std::vector<BuiltBulkData>& headers);

// A texture's serial data of exactly `size` bytes as the engine writes one with its mip
// levels inline: `properties` first (cut to fit), then levels while they fit, each a bulk
// data header, its payload and the level's width and height (two words), halving from the
// largest that fits; `lzo` stores the payloads as LZO streams (flag 0x10), else raw. The
// rest of `size` is `properties` again. `headers` receives the headers (exportIndex 0).
std::vector<uint8_t> textureWithMips(uint32_t seed, uint32_t size,
                                     const std::vector<uint8_t>& properties, bool lzo,
                                     std::vector<BuiltBulkData>* headers);

#endif
