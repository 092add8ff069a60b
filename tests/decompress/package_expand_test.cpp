// Every compressed kind (LZO chunks, zlib chunks, whole-file LZO, whole-file zlib) against
// the faults a user's file can have: the clean ones expand to the uncompressed package byte
// for byte and are classified as what they are; the others fail with their message and
// leave no output behind. Packages come from the builder, laid out as the engine writes them.
#include "decompress/package_expand.h"

#include <string>

#include "decompress/package_fixture.h"

namespace {

enum Kind { kLzoChunks, kZlibChunks, kWholeLzo, kWholeZlib };
const char* const kKindNames[] = {"LZO chunks", "zlib chunks", "whole-file LZO", "whole-file zlib"};

bool isWhole(Kind k) { return k == kWholeLzo || k == kWholeZlib; }
// The number is the codec's flag in all its uses here: the compressionFlags of a chunked package,
// the codec argument of compressWholeFile, and the method that the expansion reports back.
uint32_t methodOf(Kind k) { return k == kLzoChunks || k == kWholeLzo ? 2 : 1; }

struct Built {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> plain;
    BuiltPackage package;
};

// The package is the same for every kind and only the packing differs. `package` keeps the
// uncompressed layout beside the compressed `bytes`, because chunkEntryAt and generationBlockAt
// work out their positions from it.
Built build(Kind kind) {
    Built b;
    b.package = grownPackage(7, 12, 20, 2500, 700);
    b.plain = b.package.bytes;
    if (isWhole(kind)) {
        b.bytes = compressWholeFile(b.plain, methodOf(kind), 4096);
    } else {
        CompressOptions o;
        o.chunkSize = 16384;
        o.blockSize = 4096;
        o.compressionFlags = methodOf(kind);
        o.engineLayout = true;
        o.extraFlags = 0;
        b.bytes = compressPackage(b.package, o).bytes;
    }
    return b;
}

// Where block `block` of the stream at `at` lies: its first byte and its size.
void blockRange(const std::vector<uint8_t>& b, size_t at, uint32_t block, size_t* start,
                size_t* size) {
    // The block count is not stored in the stream, so table entries are counted until their
    // compressed sizes reach the total at offset 8. With a total of 900 and sizes 400, 300 and
    // 200, count ends at 3.
    uint32_t count = 0, sum = 0;
    while (sum < wordAt(b, at + 8)) sum += wordAt(b, at + 16 + 8 * count++);
    // The data follow the 16-byte header and the 8-byte entries. With three blocks of 400, 300 and
    // 200 bytes they begin at `at` + 40, so block index 1 starts at `at` + 440.
    size_t pos = at + 16 + 8 * count;
    for (uint32_t i = 0; i < block; ++i) pos += wordAt(b, at + 16 + 8 * i);
    *start = pos;
    *size = wordAt(b, at + 16 + 8 * block);
}

// The stream holding chunk 2 (index 1), or the whole file.
size_t streamAt(Kind kind, const Built& b) {
    // Word 8 of a 16-byte chunk entry is the file offset of that chunk's stream. A whole-file
    // package has a single stream, which starts at byte 0.
    return isWhole(kind) ? 0 : wordAt(b.bytes, chunkEntryAt(b.package, 1) + 8);
}

struct Outcome {
    int rc;
    std::string message;
};

class ExpandKinds : public TempDirTest {
protected:
    // Writes the input under a fixed name and expands it to out.upk. An out.upk from an earlier
    // call is not removed first, so a test that checks for its absence must not have expanded
    // successfully before.
    Outcome expand(const std::vector<uint8_t>& bytes, PackageKind* kind = nullptr) {
        EXPECT_TRUE(writeBytes("P.upk", bytes));
        PackageKind k;
        ExpandError error;
        const int rc = expandPackageToFile(KT("P.upk"), KT("out.upk"), &k, &error);
        if (kind) *kind = k;
        char text[256];
        const size_t n = formatExpandError(&error, "P.upk.uncompressed_size", text, sizeof text);
        // The text is blanked only for kExpandWritten, since there is no failure to describe then.
        return {rc, rc == kExpandWritten ? "" : std::string(text, n)};
    }
};

TEST_F(ExpandKinds, CleanPackagesExpandToTheirBytesAndSayWhatTheyAre) {
    for (Kind kind : {kLzoChunks, kZlibChunks, kWholeLzo, kWholeZlib}) {
        const Built b = build(kind);
        PackageKind k;
        ASSERT_EQ(expand(b.bytes, &k).rc, kExpandWritten) << kKindNames[kind];
        EXPECT_TRUE(readBytes("out.upk") == b.plain) << kKindNames[kind];
        EXPECT_EQ(k.kind, isWhole(kind) ? kPackageWholeFile : kPackageChunks) << kKindNames[kind];
        EXPECT_EQ(k.method, methodOf(kind)) << kKindNames[kind];
        EXPECT_EQ(k.blockSize, 4096u) << kKindNames[kind];
        EXPECT_EQ(k.uncompressedSize, b.plain.size()) << kKindNames[kind];
        if (!isWhole(kind)) {
            // The chunks cover what follows the summary, and the division rounds up for a last,
            // shorter chunk: 40000 bytes give (40000 + 16383) / 16384 = 3.
            EXPECT_EQ(k.chunkCount, (b.plain.size() - b.package.summarySize + 16383) / 16384);
        }

        // A right .uncompressed_size is taken; beside chunks it is not looked at.
        ASSERT_TRUE(writeText("P.upk.uncompressed_size", std::to_string(b.plain.size()) + "\r\n"));
        EXPECT_EQ(expand(b.bytes).rc, kExpandWritten) << kKindNames[kind];
        // The size file belongs to the fixed name P.upk, so if it stayed the next kind's first
        // expansion would no longer run without one.
        removeFile(KT("P.upk.uncompressed_size"));
    }
}

TEST_F(ExpandKinds, AnUncompressedPackageNeedsNothing) {
    const Built b = build(kLzoChunks);
    PackageKind k;
    EXPECT_EQ(expand(b.plain, &k).rc, kExpandNothingToDo);
    EXPECT_EQ(k.kind, kPackageUncompressed);
    EXPECT_FALSE(fileExists("out.upk"));
    EXPECT_EQ(chunkTableMatchesStreams(KT("P.upk")), -1);
    EXPECT_EQ(chunkTableMatchesStreams(KT("missing.upk")), -1);
}

struct FaultCase {
    Kind kind;
    const char* why;
    std::vector<uint8_t> bytes;
    std::string sizeFile;   // written as P.upk.uncompressed_size when not empty
    std::string message;
};

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases;
    for (Kind kind : {kLzoChunks, kZlibChunks, kWholeLzo, kWholeZlib}) {
        const Built b = build(kind);
        const std::string codec = methodOf(kind) == 2 ? "LZO" : "zlib";
        // Messages count chunks and blocks from 1, so index 1 in streamAt and blockRange is "chunk
        // 2, block 2" here.
        const std::string where = isWhole(kind) ? "block 2" : "chunk 2, block 2";
        const size_t at = streamAt(kind, b);
        size_t start = 0, size = 0;
        blockRange(b.bytes, at, 1, &start, &size);

        // The end of block 2: LZO's end marker, zlib's Adler-32.
        std::vector<uint8_t> damaged = b.bytes;
        // Flipping all bits guarantees that each byte changes. The sizes in the tables stay right,
        // so only decoding the block can reveal the damage.
        for (size_t i = start + size - 3; i < start + size; ++i) damaged[i] ^= 0xFF;
        cases.push_back({kind, "damaged block", damaged, "", "damaged " + codec + " data in " + where});

        std::vector<uint8_t> lying = b.bytes;
        // One more byte in this entry puts the sum of the compressed sizes one above the total in
        // the stream's header, which stays as it was.
        setWord(lying, at + 16, wordAt(lying, at + 16) + 1);   // block 1's compressedSize
        cases.push_back({kind, "block table that lies", lying, "",
                         (isWhole(kind) ? "damaged compressed data"
                                        : "damaged " + codec + " data in chunk 2") +
                             ": its block table does not add up to its totals"});

        // The missing bytes come off the end, so the fault falls in the last chunk or the last
        // block, and the expected messages name that one.
        const std::vector<uint8_t> cut(b.bytes.begin(), b.bytes.end() - 7);
        if (isWhole(kind)) {
            // Rounded up, as the last block may be short: 10000 bytes make (10000 + 4095) / 4096 =
            // 3 blocks.
            const uint32_t blocks = uint32_t((b.plain.size() + 4095) / 4096);
            cases.push_back({kind, "short file", cut, "",
                             "damaged compressed data in block " + std::to_string(blocks) +
                                 ": the data end early"});
            // The size-file faults are built for whole files only, because beside chunks the file
            // is not looked at.
            cases.push_back({kind, "wrong .uncompressed_size", b.bytes, "12345",
                             "P.upk.uncompressed_size says 12345 bytes, but the package expands "
                             "to " + std::to_string(b.plain.size()) + " bytes"});
            cases.push_back({kind, ".uncompressed_size not a number", b.bytes, "12 345",
                             "P.upk.uncompressed_size does not hold a size in decimal"});
        } else {
            // The last two words of the summary are the compression flags (+24) and the chunk
            // count (+28), directly before the first chunk entry.
            const uint32_t chunks = wordAt(b.bytes, generationBlockAt(b.package) + 28);
            cases.push_back({kind, "short file", cut, "",
                             "damaged chunk table: chunk " + std::to_string(chunks) +
                                 " lies beyond the end of the file"});
            std::vector<uint8_t> lzx = b.bytes, unknown = b.bytes;
            setWord(lzx, generationBlockAt(b.package) + 24, 4);
            // 0x100 shares no bit with the zlib (1), LZO (2) or LZX (4) flags, so it must be
            // reported by its number.
            setWord(unknown, generationBlockAt(b.package) + 24, 0x100);
            cases.push_back({kind, "LZX flags", lzx, "",
                             "compressed with LZX (4), which kestrune does not decode"});
            cases.push_back({kind, "unknown flags", unknown, "", "unknown compression method 0x100"});
        }
    }
    return cases;
}

TEST_F(ExpandKinds, FaultsFailWithTheirMessageAndLeaveNothing) {
    for (const FaultCase& c : faultCases()) {
        const std::string why = std::string(kKindNames[c.kind]) + ", " + c.why;
        if (!c.sizeFile.empty()) {
            ASSERT_TRUE(writeText("P.upk.uncompressed_size", c.sizeFile));
        }
        const Outcome o = expand(c.bytes);
        EXPECT_EQ(o.rc, kExpandFailed) << why;
        EXPECT_EQ(o.message, c.message) << why;
        EXPECT_FALSE(fileExists("out.upk")) << why;
        // Runs for every case, so that a wrong size file cannot decide the result of the next one.
        removeFile(KT("P.upk.uncompressed_size"));
    }
}

// A chunk whose stream decodes cleanly but to another size than its table entry says.
TEST_F(ExpandKinds, ChunkOfAnotherSizeThanItsEntry) {
    Built b = build(kZlibChunks);
    const size_t entry = chunkEntryAt(b.package, 0);
    // Word 4 of the entry is the chunk's uncompressed size. The stream itself is untouched, so the
    // mismatch shows only when the decoded size is compared with the entry.
    setWord(b.bytes, entry + 4, wordAt(b.bytes, entry + 4) - 1);
    const Outcome o = expand(b.bytes);
    EXPECT_EQ(o.rc, kExpandFailed);
    // rfind with position 0 tests for a prefix, which leaves the sizes at the end of the message
    // unchecked.
    EXPECT_EQ(o.message.rfind("damaged chunk table: chunk 1 decodes to ", 0), 0u) << o.message;
}

// Chunk tables as modding tools write them: compressedSize 16 + blocks x 131072 + payload,
// a 12-byte marker behind the last chunk, or both. Each chunk is sized from its own stream,
// and chunkTableMatchesStreams says when the table's sizes are not the streams'.
TEST_F(ExpandKinds, ModdingToolChunkTablesExpandToTheirBytes) {
    for (Kind kind : {kLzoChunks, kZlibChunks}) {
        const Built b = build(kind);
        const uint32_t chunks = wordAt(b.bytes, generationBlockAt(b.package) + 28);
        ASSERT_GT(chunks, 2u);
        const struct {
            bool sizes, marker;
        } forms[] = {{true, false}, {false, true}, {true, true}};
        for (const auto& form : forms) {
            const std::string why = std::string(kKindNames[kind]) + (form.sizes ? ", sizes" : "") +
                                    (form.marker ? ", marker" : "");
            std::vector<uint8_t> bytes = b.bytes;
            if (form.sizes) bytes = moddingToolForm(bytes, b.package.summarySize, chunks, false);
            if (form.marker) bytes = moddingToolForm(bytes, 0, 0, true);
            ASSERT_NE(bytes, b.bytes) << why;
            PackageKind k;
            const Outcome o = expand(bytes, &k);
            ASSERT_EQ(o.rc, kExpandWritten) << why << ": " << o.message;
            EXPECT_TRUE(readBytes("out.upk") == b.plain) << why;
            EXPECT_EQ(chunkTableMatchesStreams(KT("P.upk")), form.sizes ? 0 : 1) << why;
            EXPECT_EQ(k.blockSize, 4096u) << why;
        }
    }
}

// Sized from its stream, a chunk must still lie within the file, and a stream whose table
// does not end is named as damaged, as before.
TEST_F(ExpandKinds, ChunksSizedFromTheirStreamsStillEndInTheFile) {
    const Built b = build(kZlibChunks);
    const uint32_t chunks = wordAt(b.bytes, generationBlockAt(b.package) + 28);
    const size_t last = wordAt(b.bytes, chunkEntryAt(b.package, chunks - 1) + 8);

    // The entry's size would fit, but the stream's header says more.
    std::vector<uint8_t> longer = b.bytes;
    setWord(longer, last + 8, wordAt(longer, last + 8) + 1000);
    Outcome o = expand(longer);
    EXPECT_EQ(o.rc, kExpandFailed);
    EXPECT_EQ(o.message, "damaged chunk table: chunk " + std::to_string(chunks) +
                             " lies beyond the end of the file");

    // A header past the end of the file.
    std::vector<uint8_t> beyond = b.bytes;
    setWord(beyond, chunkEntryAt(b.package, 0) + 8, uint32_t(beyond.size()) - 8);
    o = expand(beyond);
    EXPECT_EQ(o.rc, kExpandFailed);
    EXPECT_EQ(o.message, "damaged chunk table: chunk 1 lies beyond the end of the file");

    // A table whose running sum never reaches the compressed total: read to the file's end,
    // then refused by the decoder.
    std::vector<uint8_t> endless(b.bytes.begin(), b.bytes.begin() + last + 16);
    setWord(endless, last + 8, 0xFFFFFFF0u);
    endless.resize(endless.size() + 64, 0);
    o = expand(endless);
    EXPECT_EQ(o.rc, kExpandFailed);
    EXPECT_EQ(o.message.rfind("damaged zlib data in chunk " + std::to_string(chunks), 0), 0u)
        << o.message;
    EXPECT_FALSE(fileExists("out.upk"));
}

TEST_F(ExpandKinds, NoPackageAtAll) {
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>(), std::vector<uint8_t>(100, 'y'),
          std::vector<uint8_t>{0xC1, 0x83, 0x2A, 0x9E, 0, 0, 2, 0}}) {
        PackageKind k;
        // The three inputs have different lengths (0, 100 and 8), so the printed size tells which
        // one failed.
        EXPECT_EQ(expand(bytes, &k).rc, kExpandFailed) << bytes.size();
        EXPECT_FALSE(fileExists("out.upk"));
    }
}

}  // namespace
