// The chunk table: loading it behind the summary, the accessor's bounds, and which summaries
// mark a package as chunk-compressed.
#include "decompress/chunk_table.h"

#include "decompress/chunk_fixture.h"
#include "decompress/package_decompress.h"

namespace {

TEST(ChunkTable, LoadsLittleEndianRecordsAndStopsBehindThem) {
    std::vector<uint8_t> bytes;
    // The eight words are two 16-byte records, each in the order uncompressedOffset,
    // uncompressedSize, compressedOffset, compressedSize. The second continues the first: 0x100 +
    // 0x20000 = 0x20100 and 0x200 + 0x1234 = 0x1434.
    for (uint32_t v : {0x00000100u, 0x00020000u, 0x00000200u, 0x00001234u,
                       0x00020100u, 0x00020000u, 0x00001434u, 0x00020000u})
        putU32(bytes, v);
    // A marker right behind the table; reading it back at the end proves that the loader took
    // exactly 32 bytes.
    bytes.push_back(0xEE);
    TempFile f(bytes);
    UpkInfo info;
    info.chunkCount = 2;
    ASSERT_EQ(readChunkTable(&info, f.get(), bytes.size()), 0);
    ASSERT_EQ(info.chunkTableCount, 2u);
    const ChunkEntry* second = chunkEntryAt(&info, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->uncompressedOffset, 0x20100u);
    EXPECT_EQ(second->uncompressedSize, 0x20000u);
    EXPECT_EQ(second->compressedOffset, 0x1434u);
    EXPECT_EQ(second->compressedSize, 0x20000u);
    EXPECT_EQ(chunkEntryAt(&info, 0)->compressedSize, 0x1234u);
    EXPECT_EQ(std::fgetc(f.get()), 0xEE);
}

TEST(ChunkTable, RefusesTableBeyondThePackage) {
    // 47 bytes, one short of the 48 that three records need, so a check that is off by one would
    // let the table through.
    std::vector<uint8_t> bytes(16 * 3 - 1, 0x11);
    TempFile f(bytes);
    UpkInfo info;
    info.chunkCount = 3;
    EXPECT_EQ(readChunkTable(&info, f.get(), bytes.size()), -1);
    EXPECT_EQ(info.chunkTable, nullptr);
    EXPECT_EQ(info.chunkTableCount, 0u);
    // A count whose table could never be held is refused before anything is taken.
    info.chunkCount = 0xFFFFFFFF;
    // 0xFFFFFFFF records of 16 bytes come to 0xFFFFFFFF0 bytes, a product that no longer fits 32
    // bits.
    EXPECT_EQ(readChunkTable(&info, f.get(), bytes.size()), -1);
    // A count of zero is an error too, not an empty table.
    info.chunkCount = 0;
    EXPECT_EQ(readChunkTable(&info, f.get(), bytes.size()), -1);
}

TEST(ChunkTable, AccessorGivesNoneOutsideTheTable) {
    UpkInfo info;
    EXPECT_EQ(chunkEntryAt(&info, 0), nullptr);   // no table
    std::vector<uint8_t> bytes(32, 0);
    TempFile f(bytes);
    info.chunkCount = 2;
    ASSERT_EQ(readChunkTable(&info, f.get(), bytes.size()), 0);
    EXPECT_NE(chunkEntryAt(&info, 0), nullptr);
    EXPECT_NE(chunkEntryAt(&info, 1), nullptr);
    EXPECT_EQ(chunkEntryAt(&info, 2), nullptr);    // equal to chunkTableCount
    EXPECT_EQ(chunkEntryAt(&info, -1), nullptr);
    EXPECT_EQ(chunkEntryAt(&info, INT32_MIN), nullptr);
}

TEST(ChunkTable, CompressedWhenTopByteAndChunkCountAreBothSet) {
    struct Case { uint32_t flags; uint32_t chunks; bool compressed; };
    // One bit anywhere in the top byte is enough, while 0x00FFFFFF shows that the lower 24 bits
    // have no say even with chunks present.
    const Case cases[] = {
        {0x02000000, 1, true},  {0x20000000, 5, true}, {0xFF000000, 1, true},
        {0x00FFFFFF, 5, false}, {0x22000000, 0, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        UpkInfo info;
        info.packageFlags = c.flags;
        info.chunkCount = c.chunks;
        EXPECT_EQ(isCompressedPackage(&info), c.compressed) << std::hex << c.flags << " " << c.chunks;
    }
}

}  // namespace
