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
