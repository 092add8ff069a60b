// One chunk's bytes out of the package: into the compblock file, exactly and only when the
// package holds them all.
#include "decompress/chunk_extract.h"

#include "decompress/chunk_fixture.h"
#include "decompress/chunk_table.h"

namespace {

// A package of 8 bytes of table followed by 100 bytes 0..99; one chunk at `offset` of `size`.
struct OneChunkPackage {
    std::vector<uint8_t> bytes;
    // Four words come first, the last two being the chunk's offset and size, so data byte i lies
    // at offset 16 + i and the package has 116 bytes.
    explicit OneChunkPackage(uint32_t offset, uint32_t size) {
        putU32(bytes, 0);
        putU32(bytes, 0);
        putU32(bytes, offset);
        putU32(bytes, size);
        for (int i = 0; i < 100; ++i) bytes.push_back(uint8_t(i));
    }
};

class ExtractChunk : public TempDirTest {};

TEST_F(ExtractChunk, WritesTheChunkAloneAndStandsBehindIt) {
    OneChunkPackage p(20, 30);
    TempFile f(p.bytes);
    UpkInfo info;
    // Set by hand because no summary is read here; readChunkTable needs the count beforehand.
    info.chunkCount = 1;
    ASSERT_EQ(readChunkTable(&info, f.get(), p.bytes.size()), 0);
    // Longer than the 30-byte chunk, so old bytes would show behind it if the file were not
    // emptied first.
    ASSERT_TRUE(writeBytes("compblock", std::vector<uint8_t>(500, 0xCC)));   // replaced
    ASSERT_EQ(extractChunk(0, f.get(), &info, KT("compblock")), 0);
    std::vector<uint8_t> expect;
    for (int i = 4; i < 34; ++i) expect.push_back(uint8_t(i));   // offset 20 = byte 4 of data
    EXPECT_EQ(readBytes("compblock"), expect);
    // 20 + 30, the first byte behind the chunk.
    EXPECT_EQ(std::ftell(f.get()), 50);
}

TEST_F(ExtractChunk, RefusesInvalidIndexAndDataBeyondThePackage) {
    // 30 fits and serves the index checks alone. 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, which
    // would look like an end inside the package.
    for (uint32_t size : {30u, 100u, 0xFFFFFFF0u}) {
        OneChunkPackage p(20, size);   // 20 + 100 already ends beyond the 116 bytes
        TempFile f(p.bytes);
        UpkInfo info;
        info.chunkCount = 1;
        ASSERT_EQ(readChunkTable(&info, f.get(), p.bytes.size()), 0);
        EXPECT_EQ(extractChunk(1, f.get(), &info, KT("compblock")), -1);
        EXPECT_EQ(extractChunk(-1, f.get(), &info, KT("compblock")), -1);
        // Index 0 with size 30 would succeed and create the file whose absence is checked at the
        // end.
        if (size != 30) {
            EXPECT_EQ(extractChunk(0, f.get(), &info, KT("compblock")), -1) << size;
        }
    }
    EXPECT_FALSE(fileExists("compblock"));
}

TEST_F(ExtractChunk, CompblockThatCannotBeCreatedFails) {
    OneChunkPackage p(20, 30);
    TempFile f(p.bytes);
    UpkInfo info;
    info.chunkCount = 1;
    ASSERT_EQ(readChunkTable(&info, f.get(), p.bytes.size()), 0);
    EXPECT_EQ(extractChunk(0, f.get(), &info, KT("missing\\compblock")), -1);
}

// A stream's size from its header and table: entries are taken as the decoder takes them
// (at least one, then on until the sum of compressedSize reaches the compressed total).
struct MeasureCase {
    const char* why;
    std::vector<uint8_t> bytes;
    int expect;
    uint64_t size;
};

std::vector<uint8_t> streamHead(uint32_t compressedTotal, std::initializer_list<uint32_t> sizes,
                                size_t moreEntries = 0) {
    std::vector<uint8_t> out;
    for (uint32_t w : {0x9E2A83C1u, 0x20000u, compressedTotal, 0u}) putU32(out, w);
    for (uint32_t s : sizes) {
        putU32(out, s);
        putU32(out, 0);
    }
    out.resize(out.size() + 8 * moreEntries, 0);
    return out;
}

TEST(MeasureChunkStream, SizesTheStreamFromItsTable) {
    const MeasureCase cases[] = {
        {"two entries reach the total", streamHead(200, {100, 100}), 0, 16 + 16 + 200},
        {"the sum passes the total: the table still ends", streamHead(150, {100, 100, 7}), 0,
         16 + 16 + 150},
        {"a total of 0 still has one entry", streamHead(0, {5}), 0, 16 + 8},
        {"9,999 entries", streamHead(1, {}, 9998), -1, 0},
        {"the 9,999th entry reaches the total",
         joined({streamHead(1, {}, 9998), std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}}), 0,
         16 + 8 * 9999 + 1},
        {"a 10,000th entry would be needed",
         joined({streamHead(1, {}, 9999), std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}}), -1, 0},
        {"the table ends beyond the bytes", streamHead(300, {100, 100}), -1, 0},
        {"no whole header", std::vector<uint8_t>(15, 0), -1, 0},
    };
    for (const MeasureCase& c : cases) {
        uint64_t size = 99;
        EXPECT_EQ(measureChunkStream(c.bytes.data(), c.bytes.size(), &size), c.expect) << c.why;
        EXPECT_EQ(size, c.size) << c.why;
    }
}

// Read by its stream's size, whatever the entry says; the package then stands behind it.
TEST(ReadChunkStream, TakesTheStreamsOwnBytes) {
    const std::vector<uint8_t> stream = joined({streamHead(10, {10}), std::vector<uint8_t>(10, 7)});
    std::vector<uint8_t> bytes(30, 0xAA);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    bytes.insert(bytes.end(), 600, 0xBB);   // more than the first look takes
    TempFile f(bytes);
    for (uint32_t said : {0u, 5u, 34u, 1000000u}) {
        const ChunkEntry entry{0, 0, 30, said};
        ChunkBuffer buffer;
        uint64_t size = 0;
        ASSERT_EQ(readChunkStream(&entry, f.get(), bytes.size(), &buffer, &size), 0) << said;
        EXPECT_EQ(size, stream.size());
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), buffer.data)) << said;
        EXPECT_EQ(std::ftell(f.get()), long(30 + stream.size())) << said;
        releaseChunkBuffer(&buffer);
    }
    // The same stream cut short, and a header that does not fit.
    for (size_t keep : {30 + stream.size() - 1, size_t(40)}) {
        const ChunkEntry entry{0, 0, 30, uint32_t(stream.size())};
        ChunkBuffer buffer;
        uint64_t size = 0;
        EXPECT_EQ(readChunkStream(&entry, f.get(), keep, &buffer, &size), kChunkStreamBeyondEnd)
            << keep;
        releaseChunkBuffer(&buffer);
    }
}

TEST(CompblockName, FormedBehindTheDirectoryOrRefusedWhenTooLong) {
    kchar name[kTemporaryNameChars];
    ASSERT_EQ(formCompblockName(KT("/tmp/kestrune-x/"), name), 0);
    EXPECT_EQ(u8(name), "/tmp/kestrune-x/compblock");
    // The limit counts the terminator: directory, 9 characters of name and the final null fill the
    // buffer exactly, and one more directory character is refused.
    const KString fits(kTemporaryNameChars - 1 - 9, KT('d'));   // 9 = "compblock"
    EXPECT_EQ(formCompblockName(fits.c_str(), name), 0);
    const KString tooLong(kTemporaryNameChars - 9, KT('d'));
    EXPECT_EQ(formCompblockName(tooLong.c_str(), name), -1);
}

}  // namespace
