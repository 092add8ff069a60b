// The builder that every other test relies on: bytes at hand-computed positions, the
// compressed form's chunk table, and chunks that LZO decodes back.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstring>

#include "upk_builder.h"

namespace {

// Checks the package builder against positions worked out by hand, so that a wrong fixture is not
// mistaken for a wrong reader. Small specs are built and their little-endian words compared at
// fixed positions, first plain, then with two generations, gaps and reversed export data. The
// compressed form is checked by expanding it again: the chunk table is followed entry by entry,
// packed chunks are decoded with LZO, and the result must equal the plain form that the builder
// returns with it. The last test makes sure that the random specs repeat for a seed and reach the
// rarer forms.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The literal offsets in the tests below count on exactly these names, one import and one export;
// a longer name or another entry shifts them.
PackageSpec smallSpec() {
    PackageSpec spec;   // 805, folder "None"
    spec.names = {{"Wall"}, {"Texture2D"}};
    BuiltImport im;
    im.words[2] = 1;
    im.words[5] = 1;
    spec.imports = {im};
    BuiltExport e;
    e.classRef = -1;
    e.data = {0xAA, 0xBB, 0xCC};
    spec.exports = {e};
    return spec;
}

// A name entry is a 4-byte length, the text with its zero and 8 more bytes: 4 + 5 + 8 = 17 for
// "Wall" and 4 + 10 + 8 = 22 for "Texture2D". From there the offsets chain: 105 + 39 = 144, + 28
// for the import = 172, + 72 for the export = 244, + 3 data bytes = 247.
TEST(UpkBuilder, PlainPackageHasItsPiecesAtHandComputedOffsets) {
    const BuiltPackage p = buildPackage(smallSpec());
    // summary 16 + 5 + 32 + 20 + 32 = 105; names 17 + 22; one import; one 72-byte export.
    EXPECT_EQ(p.summarySize, 105u);
    EXPECT_EQ(p.nameOffset, 105u);
    EXPECT_EQ(p.importOffset, 144u);
    EXPECT_EQ(p.exportOffset, 172u);
    EXPECT_EQ(p.headerEnd, 244u);
    EXPECT_EQ(p.dataOffset, 244u);
    // Must stop the test on failure, because the reads below index the vector without a bounds
    // check.
    ASSERT_EQ(p.bytes.size(), 247u);
    const std::vector<uint8_t>& b = p.bytes;
    EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 8)),
              (std::vector<uint8_t>{0xC1, 0x83, 0x2A, 0x9E, 0x25, 0x03, 0, 0}));
    EXPECT_EQ(u32At(b, 8), 105u);    // headerSize
    EXPECT_EQ(u32At(b, 12), 5u);     // "None" and its zero
    EXPECT_EQ(0, std::memcmp(&b[16], "None", 5));
    EXPECT_EQ(u32At(b, 25), 2u);     // nameCount
    EXPECT_EQ(u32At(b, 29), 105u);   // nameOffset
    EXPECT_EQ(u32At(b, 33), 1u);     // exportCount
    EXPECT_EQ(u32At(b, 37), 172u);
    EXPECT_EQ(u32At(b, 41), 1u);
    EXPECT_EQ(u32At(b, 45), 144u);
    // generationBlock at 73: count 1, then the pair 24 bytes behind tableBlock's end (53).
    EXPECT_EQ(u32At(b, 73), 1u);
    EXPECT_EQ(u32At(b, 77), 1u);
    EXPECT_EQ(u32At(b, 81), 2u);
    EXPECT_EQ(u32At(b, 97), 0u);     // compressionFlags
    EXPECT_EQ(u32At(b, 101), 0u);    // chunkCount
    EXPECT_EQ(u32At(b, 105), 5u);
    EXPECT_EQ(0, std::memcmp(&b[109], "Wall", 5));
    EXPECT_EQ(u32At(b, 114), 0x10u);
    EXPECT_EQ(u32At(b, 122), 10u);
    EXPECT_EQ(u32At(b, 152), 1u);    // import word 2
    EXPECT_EQ(u32At(b, 164), 1u);    // import word 5
    EXPECT_EQ(u32At(b, 172), 0xFFFFFFFFu);   // classRef -1
    EXPECT_EQ(u32At(b, 208), 3u);    // word 9: serial size
    EXPECT_EQ(u32At(b, 212), 244u);  // word 10: serial offset
    EXPECT_EQ(b[244], 0xAA);
    EXPECT_EQ(b[246], 0xCC);
}

// The second generation lengthens the middle from 20 to 32 bytes. Each name takes 4 + 2 + 8 = 14
// bytes, so the import starts at 113 + 28 = 141 and the export at 169.
TEST(UpkBuilder, TwoGenerationsAndStoredNameCountOf610) {
    PackageSpec spec;
    spec.fileVersion = 610;
    spec.packageFlags = 0x80000;
    spec.folderName = "";
    spec.generationCount = 2;
    spec.names = {{"A"}, {"B"}};
    spec.imports = {BuiltImport{}};
    BuiltExport e;
    e.countWord = 3;   // layout B: 7 extra words
    spec.exports = {e};
    const BuiltPackage p = buildPackage(spec);
    const std::vector<uint8_t>& b = p.bytes;
    EXPECT_EQ(p.summarySize, 113u);   // 16 + 1 + 32 + 32 + 32
    EXPECT_EQ(u32At(b, 21), 115u);    // 2 names + nameOffset 113
    EXPECT_EQ(u32At(b, 69), 2u);      // generation count
    EXPECT_EQ(u32At(b, 73), 1u);      // first record
    EXPECT_EQ(u32At(b, 77), 2u);
    EXPECT_EQ(u32At(b, 81), 0u);      // its third word is generationBlock's word 0
    EXPECT_EQ(u32At(b, 85), 1u);      // last record
    EXPECT_EQ(u32At(b, 89), 2u);
    EXPECT_EQ(p.exportOffset, 169u);
    EXPECT_EQ(p.headerEnd, 249u);     // 52 + 28
    EXPECT_EQ(u32At(b, 213), 3u);     // word 11
    // In this layout size and offset stand one word earlier than in version 805, which has them in
    // words 9 and 10. An export without data still gets an offset, the end of the header.
    EXPECT_EQ(u32At(b, 201), 0u);     // word 8: size
    EXPECT_EQ(u32At(b, 205), 249u);   // word 9: offset
}

TEST(UpkBuilder, GapsHoldNonZeroBytesAndReverseOrderPutsExportZeroLast) {
    PackageSpec spec = smallSpec();
    spec.tailBytes = 3;
    spec.gapAfterNames = 8;
    spec.gapBeforeData = 2;
    BuiltExport second;
    second.data = {1, 2};
    spec.exports.push_back(second);
    spec.exportDataBackToBack = false;
    const BuiltPackage p = buildPackage(spec);
    EXPECT_EQ(p.nameOffset, 108u);
    EXPECT_EQ(p.importOffset, 108u + 39 + 8);
    for (uint32_t i = 105; i < 108; ++i) EXPECT_NE(p.bytes[i], 0) << i;
    for (uint32_t i = 147; i < 155; ++i) EXPECT_NE(p.bytes[i], 0) << i;
    // Export 1's two bytes come first, then export 0's three.
    const uint32_t dataStart = p.headerEnd + 2;
    // dataOffset is the position of export 0's data, not the start of the data area, so in reverse
    // order it lies behind the two bytes of export 1.
    EXPECT_EQ(p.dataOffset, dataStart + 2);
    EXPECT_EQ(p.bytes[dataStart], 1);
    EXPECT_EQ(p.bytes[dataStart + 2], 0xAA);
    EXPECT_EQ(p.bytes.size(), dataStart + 5);
}

// Undoes compressChunk. Behind the 16-byte header stands one pair of packed and plain size for
// each block, but no block count: pairs are read until their packed sizes add up to the total at
// 8, and the block data starts right there. For 1000 bytes in blocks of 256 that is four pairs, so
// the data starts at 16 + 32 = 48.
std::vector<uint8_t> decodeChunk(const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t> out;
    const uint32_t total = u32At(chunk, 8);
    size_t entry = 16, data = 16;
    uint32_t sum = 0;
    do {
        sum += u32At(chunk, entry);
        entry += 8;
    } while (sum < total);
    data = entry;
    for (size_t e = 16; e < entry; e += 8) {
        const uint32_t packed = u32At(chunk, e), plain = u32At(chunk, e + 4);
        if (packed == plain) {
            out.insert(out.end(), chunk.begin() + data, chunk.begin() + data + packed);
        } else {
            std::vector<uint8_t> block(plain);
            lzo_uint length = plain;
            // length goes in as the room in block and comes back as the number of bytes decoded;
            // LZO1X needs no work memory to decompress.
            EXPECT_EQ(lzo1x_decompress_safe(&chunk[data], packed, block.data(), &length,
                                            nullptr),
                      LZO_E_OK);
            out.insert(out.end(), block.begin(), block.begin() + length);
        }
        data += packed;
    }
    EXPECT_EQ(data, chunk.size());
    return out;
}

TEST(UpkBuilder, CompressedChunksDecodeToTheirBytes) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 7);
    for (bool store : {false, true}) {
        const std::vector<uint8_t> chunk = compressChunk(bytes, 256, store);
        EXPECT_EQ(u32At(chunk, 0), 0x9E2A83C1u);
        EXPECT_EQ(u32At(chunk, 4), 256u);
        EXPECT_EQ(u32At(chunk, 12), 1000u);
        EXPECT_EQ(u32At(chunk, 16 + 8 * 3 + 4), 1000u - 768u);   // last of four blocks
        EXPECT_EQ(decodeChunk(chunk), bytes) << store;
    }
}

TEST(UpkBuilder, CompressedPackageExpandsToPlain) {
    PackageSpec spec = smallSpec();
    spec.tailBytes = 5;
    spec.exports[0].data.assign(300, 0x41);
    const BuiltPackage p = buildPackage(spec);
    CompressOptions options;
    options.chunkSize = 128;
    options.blockSize = 64;
    options.alternateChunks = true;
    const CompressedPackage c = compressPackage(p, options);
    const uint32_t body = uint32_t(p.bytes.size()) - p.nameOffset;
    // Rounds up: nameOffset is 110 and the file 549 bytes long, so the body of 439 bytes makes
    // three chunks of 128 and one of 55.
    ASSERT_EQ(c.chunkCount, (body + 127) / 128);
    const std::vector<uint8_t>& z = c.bytes;
    // Flags: bit 25 and the extra bit in the compressed form, only the extra bit in plain.
    EXPECT_EQ(u32At(z, 21), 0x22000000u);
    EXPECT_EQ(u32At(c.plain, 21), 0x20000000u);
    // The last word of tableBlock counts the chunk table in both forms, though only the compressed
    // file has one: 110 + 16 * 4 = 174, where the tail of the compressed file ends.
    EXPECT_EQ(u32At(z, 49), p.nameOffset + 16 * c.chunkCount);
    EXPECT_EQ(u32At(c.plain, 49), p.nameOffset + 16 * c.chunkCount);
    EXPECT_EQ(u32At(z, 97), 2u);
    EXPECT_EQ(u32At(z, 101), c.chunkCount);
    // Expand the way the unpack does: summary, tail, then every chunk at its offset.
    std::vector<uint8_t> expanded(c.plain.begin(), c.plain.begin() + p.nameOffset);
    const uint32_t table = p.summarySize;
    EXPECT_TRUE(std::equal(z.begin() + table + 16 * c.chunkCount,
                           z.begin() + table + 16 * c.chunkCount + 5,
                           p.bytes.begin() + p.summarySize));
    for (uint32_t i = 0; i < c.chunkCount; ++i) {
        const uint32_t at = table + 16 * i;
        EXPECT_EQ(u32At(z, at), p.nameOffset + 128 * i);
        const uint32_t plainSize = u32At(z, at + 4), offset = u32At(z, at + 8),
                       packed = u32At(z, at + 12);
        const std::vector<uint8_t> data(z.begin() + offset, z.begin() + offset + packed);
        EXPECT_EQ(packed == plainSize, i % 2 == 0) << i;
        // Equal sizes mark a chunk stored as bare bytes, without the header that decodeChunk
        // expects. With alternateChunks these are the even ones.
        const std::vector<uint8_t> bytes = packed == plainSize ? data : decodeChunk(data);
        expanded.insert(expanded.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(expanded, c.plain);
}

TEST(UpkBuilder, RandomSpecsAreSeededAndVaried) {
    const BuiltPackage a = buildPackage(randomPackageSpec(7));
    const BuiltPackage b = buildPackage(randomPackageSpec(7));
    EXPECT_EQ(a.bytes, b.bytes);
    bool layouts[3] = {}, generations = false, adjusted = false;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        const PackageSpec s = randomPackageSpec(seed, 8);
        ASSERT_GE(s.exports.size(), 1u);
        ASSERT_LE(s.exports.size(), 8u);
        ASSERT_GE(s.imports.size(), 1u);
        // Slot 0 is version 805, slot 1 any other version above 536, slot 2 the rest. Tests that
        // loop over seeds meet these forms only as long as the generator keeps producing them.
        layouts[s.fileVersion == 805 ? 0 : s.fileVersion > 536 ? 1 : 2] = true;
        generations = generations || s.generationCount > 1;
        adjusted = adjusted || (s.fileVersion == 610 && (s.packageFlags & 0x80000));
    }
    EXPECT_TRUE(layouts[0] && layouts[1] && layouts[2]);
    EXPECT_TRUE(generations);
    EXPECT_TRUE(adjusted);
}

}  // namespace
