// The chunk decoder: table end by the running sum, stored and compressed blocks, and every
// bound that refuses a damaged chunk, the table's sizes and totals held to what the blocks
// decode to.
#include "decompress/chunk_decoder.h"

#include <string>

#include "decompress/chunk_fixture.h"

namespace {

// Feeds hand-laid chunks to the decoder and checks its return code and the bytes left in an output
// stream: 0 for a decoded chunk, -3 for a refused one, -1 when the chunk file is missing.
// goodChunks and badChunks hold the cases that two tests loop over, several of them in pairs just
// inside and just outside a bound. The fixture opens a new output file before a test and closes it
// afterwards. The other tests cover stream position, reused buffers, a failing write and decoding
// from a file.
class DecodeTest : public TempDirTest {
protected:
    void SetUp() override {
        out = std::fopen("out.bin", "w+b");
        ASSERT_NE(out, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, and out is null then.
        if (out) std::fclose(out);
    }
    FILE* out = nullptr;
};

const std::vector<uint8_t> kA = patternBytes(3000, 1);
const std::vector<uint8_t> kB = patternBytes(1200, 2);
const std::vector<uint8_t> kHundredA = patternBytes(100, 3);
const std::vector<uint8_t> kHundredB = patternBytes(100, 4);

struct GoodChunk {
    const char* why;
    std::vector<uint8_t> chunk;
    std::vector<uint8_t> expect;
};

// Takes the header fields as given instead of deriving them from the blocks, so a case can make
// header and table contradict each other.
std::vector<uint8_t> withHeader(uint32_t tag, uint32_t blockSize, uint32_t compressedSize,
                                uint32_t uncompressedSize, std::vector<FixtureBlock> blocks) {
    ChunkLayout c;
    c.tag = tag;
    c.blockSize = blockSize;
    c.compressedSize = compressedSize;
    c.uncompressedSize = uncompressedSize;
    c.blocks = std::move(blocks);
    return chunkBytes(c);
}

std::vector<GoodChunk> goodChunks() {
    // Zeros pack far enough to stay within 2 x 100 compressed bytes while decoding to 5000 = 50 x
    // 100, so this case reaches the second bound without hitting the first.
    std::vector<uint8_t> zeros(5000, 0);
    return {
        {"compressed blocks in table order", chunkOf(4096, {compressedBlock(kA), compressedBlock(kB)}),
         joined({kA, kB})},
        {"stored blocks of equal size come out unchanged",
         chunkOf(100, {storedBlock(kHundredA), storedBlock(kHundredB)}), joined({kHundredA, kHundredB})},
        {"stored and compressed blocks mixed",
         chunkOf(4096, {storedBlock(kB), compressedBlock(kA), storedBlock(kHundredA)}),
         joined({kB, kA, kHundredA})},
        {"header compressedSize 0 reads one entry and one empty block",
         withHeader(0, 4096, 0, 0, {storedBlock({})}), {}},
        {"100 + 100 against 200: the second entry reaches it",
         withHeader(0, 100, 200, 200, {storedBlock(kHundredA), storedBlock(kHundredB)}),
         joined({kHundredA, kHundredB})},
        {"any tag", withHeader(0xFFFFFFFF, 4096, sumOfBlocks({compressedBlock(kA)}), 3000,
                               {compressedBlock(kA)}), kA},
        {"a block of exactly 2 x blockSize", chunkOf(100, {storedBlock(patternBytes(200, 5))}),
         patternBytes(200, 5)},
        {"a block decoding to exactly 50 x blockSize", chunkOf(100, {compressedBlock(zeros)}), zeros},
    };
}

TEST_F(DecodeTest, WritesEveryBlockInTableOrder) {
    for (const GoodChunk& c : goodChunks()) {
        // Mode w+b empties the file left by the previous case, so the comparison sees one chunk's
        // output.
        std::FILE* f = std::fopen("case.bin", "w+b");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(decodeChunk(c.chunk.data(), c.chunk.size(), f), 0) << c.why;
        EXPECT_EQ(streamBytes(f), c.expect) << c.why;
        std::fclose(f);
    }
}

TEST_F(DecodeTest, ContinuesAtTheStreamPositionAndLeavesItBehindTheChunk) {
    const std::vector<uint8_t> chunk = chunkOf(4096, {compressedBlock(kA), storedBlock(kB)});
    // The decoder has to append at the current position: a rewind would overwrite these four
    // bytes, and a wrong final position would misplace the tail written after it.
    std::fwrite("head", 1, 4, out);
    ASSERT_EQ(decodeChunk(chunk.data(), chunk.size(), out), 0);
    std::fwrite("tail", 1, 4, out);
    const std::vector<uint8_t> head{'h', 'e', 'a', 'd'}, tail{'t', 'a', 'i', 'l'};
    EXPECT_EQ(streamBytes(out), joined({head, kA, kB, tail}));
}

// Several MiB of blocks, stored ones between compressed ones, so that collected output is
// written out several times and stored blocks keep their place.
TEST_F(DecodeTest, LargeChunkKeepsBlockOrder) {
    std::vector<FixtureBlock> blocks;
    std::vector<uint8_t> expect;
    for (uint32_t i = 0; i < 60; ++i) {
        // Sizes cycle through 65536, 64536 and 63536, about 3.9 million bytes in all, so block
        // ends do not fall at regular distances.
        const std::vector<uint8_t> data = patternBytes(0x10000 - (i % 3) * 1000, 100 + i);
        // Stored blocks are numbers 5, 16, 27, 38 and 49, each with compressed neighbours whose
        // output must come out before and after it.
        blocks.push_back(i % 11 == 5 ? storedBlock(data) : compressedBlock(data));
        expect.insert(expect.end(), data.begin(), data.end());
    }
    const std::vector<uint8_t> chunk = chunkOf(0x10000, blocks);
    ASSERT_EQ(decodeChunk(chunk.data(), chunk.size(), out), 0);
    EXPECT_EQ(streamBytes(out), expect);
}

TEST_F(DecodeTest, ReusedBuffersServeChunksOfGrowingBlockSize) {
    ChunkDecodeBuffers buffers;
    const std::vector<uint8_t> big = patternBytes(300000, 9);
    const std::vector<uint8_t> small = chunkOf(1000, {compressedBlock(kHundredA)});
    const std::vector<uint8_t> large = chunkOf(300000, {compressedBlock(big)});
    ASSERT_EQ(decodeChunkWith(&buffers, small.data(), small.size(), out), 0);
    ASSERT_EQ(decodeChunkWith(&buffers, large.data(), large.size(), out), 0);
    // The buffers must grow from block size 1000 to 300000 for the second chunk; this third one
    // then runs in buffers larger than it needs and must not pick up leftovers.
    ASSERT_EQ(decodeChunkWith(&buffers, small.data(), small.size(), out), 0);
    // The buffers outlive the single decodeChunkWith calls, so the caller releases them once after
    // the last.
    releaseChunkDecodeBuffers(&buffers);
    EXPECT_EQ(streamBytes(out), joined({kHundredA, big, kHundredA}));
}

struct BadChunk {
    const char* why;
    std::vector<uint8_t> chunk;
};

std::vector<BadChunk> badChunks() {
    std::vector<BadChunk> cases;
    const std::vector<uint8_t> good = chunkOf(4096, {compressedBlock(kA), compressedBlock(kB)});
    // The header takes 16 bytes and the two table entries 8 each, so 10 bytes end in the header,
    // 20 in the first entry, and block data starts at 32.
    cases.push_back({"ends inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
    cases.push_back({"ends inside the table", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    cases.push_back({"ends inside the last block", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"no bytes at all", {}});

    std::vector<uint8_t> damaged = good;
    for (size_t i = 40; i < 60; ++i) damaged[i] ^= 0xA5;   // inside the first block
    cases.push_back({"a corrupted LZO block", damaged});
    std::vector<uint8_t> unended = good;
    // Inverts the last three bytes, where the end marker lies, and keeps the length, so header and
    // table still agree with the data.
    for (size_t i = good.size() - 3; i < good.size(); ++i) unended[i] ^= 0xFF;
    cases.push_back({"an LZO block without its end marker", unended});

    FixtureBlock stray = compressedBlock(kA);
    stray.bytes.push_back(0);
    // The entry counts the stray byte too; otherwise the chunk would be refused for a byte after
    // its last block and not for what the block holds.
    stray.tableCompressedSize += 1;
    cases.push_back({"a compressed block followed by a stray byte", chunkOf(4096, {stray})});

    // Sizes and totals that do not agree with what the blocks hold (read as the decoder's
    // length once, now refused).
    cases.push_back({"header compressedSize 0 before a compressed block",
                     withHeader(0, 4096, 0, 3000, {compressedBlock(kA)})});
    // The running sum goes from 100 to 200 and never equals 150, so the table has no valid end.
    cases.push_back({"100 + 100 against 150: the sum passes the total",
                     withHeader(0, 100, 150, 200, {storedBlock(kHundredA), storedBlock(kHundredB)})});
    // The compressed total is right here, so the table ends properly and the wrong 7 against 3000
    // is all there is to refuse.
    cases.push_back({"header uncompressedSize that disagrees",
                     withHeader(0, 4096, sumOfBlocks({compressedBlock(kA)}), 7, {compressedBlock(kA)})});
    FixtureBlock shortTable = compressedBlock(kA);
    shortTable.tableUncompressedSize = 10;
    cases.push_back({"table uncompressedSize below what the block decodes to", chunkOf(4096, {shortTable})});
    FixtureBlock longTable = compressedBlock(kA);
    longTable.tableUncompressedSize = 3001;
    cases.push_back({"table uncompressedSize above what the block decodes to", chunkOf(4096, {longTable})});
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"a byte after the last block", trailing});

    // Sizes 0 and 100 differ, so this does not count as stored, unlike the accepted empty block
    // whose sizes are both 0.
    FixtureBlock empty{{}, 0, 100};
    cases.push_back({"a compressed block of no bytes", withHeader(0, 4096, 0, 100, {empty})});

    // 10,000 one-byte stored blocks: the table would need a 10,000th entry.
    std::vector<FixtureBlock> many(10000, storedBlock({0x5A}));
    cases.push_back({"10,000 blocks", chunkOf(1, many)});

    cases.push_back({"a stored block above 2 x blockSize", chunkOf(100, {storedBlock(patternBytes(201, 6))})});
    // Relies on the pattern packing to more than 2000 bytes; the decoded 4000 is far below 50 x
    // 1000, so the compressed bound is the one tested.
    FixtureBlock wide = compressedBlock(patternBytes(4000, 7));
    cases.push_back({"a compressed block above 2 x blockSize", chunkOf(1000, {wide})});
    cases.push_back({"a block decoding to more than 50 x blockSize",
                     chunkOf(100, {compressedBlock(std::vector<uint8_t>(5001, 0))})});
    cases.push_back({"blockSize 0", chunkOf(0, {storedBlock({})})});
    // 50 x 5368710 is 268435500, just above the 268435456 bytes of 256 MiB.
    cases.push_back({"blockSize whose 50x buffer exceeds 256 MiB", chunkOf(5368710, {storedBlock(kA)})});

    std::vector<uint8_t> huge = good;
    // The header's third word, after tag and block size. The running sum would have to go far past
    // the data to reach it.
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;   // header compressedSize 0xFFFFFFFF
    cases.push_back({"header compressedSize beyond the data", huge});
    return cases;
}

TEST_F(DecodeTest, RefusesDamagedAndUnboundedChunks) {
    // All cases share one output stream, since just the return code is checked and not what a
    // refused chunk may have written before its fault.
    for (const BadChunk& c : badChunks())
        EXPECT_EQ(decodeChunk(c.chunk.data(), c.chunk.size(), out), -3) << c.why;
}

TEST_F(DecodeTest, ChunkOf9999BlocksIsTheLargestTable) {
    // One entry fewer than the refused case of 10,000, which fixes the limit from both sides.
    const std::vector<FixtureBlock> blocks(9999, storedBlock({0x5A}));
    const std::vector<uint8_t> chunk = chunkOf(1, blocks);
    ASSERT_EQ(decodeChunk(chunk.data(), chunk.size(), out), 0);
    EXPECT_EQ(streamBytes(out), std::vector<uint8_t>(9999, 0x5A));
}

TEST_F(DecodeTest, BlockSizeAtTheBufferBoundIsAccepted) {
    // 50 x 5368709 is 268435450, six bytes within 256 MiB; one more in the block size is refused
    // above.
    const std::vector<uint8_t> chunk = chunkOf(5368709, {storedBlock(kA), compressedBlock(kB)});
    ASSERT_EQ(decodeChunk(chunk.data(), chunk.size(), out), 0);
    EXPECT_EQ(streamBytes(out), joined({kA, kB}));
}

TEST_F(DecodeTest, FailedWriteFailsTheChunk) {
    const std::vector<uint8_t> chunk = chunkOf(4096, {compressedBlock(kA), storedBlock(kB)});
    setFaultPlan(1);
    EXPECT_EQ(decodeChunk(chunk.data(), chunk.size(), out), -3);
    // Shows that the -3 came from the planned fault and not from the chunk itself.
    EXPECT_TRUE(faultInjected());
    // Must be reached whatever the result, or the plan would stay in force for later file calls;
    // hence EXPECT and not ASSERT above.
    setFaultPlan(0);
}

TEST_F(DecodeTest, FileDecodesLikeMemory) {
    const std::vector<uint8_t> chunk = chunkOf(4096, {compressedBlock(kA), storedBlock(kB)});
    ASSERT_TRUE(writeBytes("compblock", chunk));
    EXPECT_EQ(decodeChunkFile(out, KT("compblock")), 0);
    EXPECT_EQ(streamBytes(out), joined({kA, kB}));
}

TEST_F(DecodeTest, MissingFileGivesMinusOneAndLeavesTheOutputAlone) {
    std::fwrite("xyz", 1, 3, out);
    EXPECT_EQ(decodeChunkFile(out, KT("compblock")), -1);
    // Taken before streamBytes, because reading the stream back may move its position.
    EXPECT_EQ(std::ftell(out), 3);
    EXPECT_EQ(streamBytes(out), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

TEST_F(DecodeTest, TruncatedFileFailsTheChunk) {
    const std::vector<uint8_t> chunk = chunkOf(4096, {compressedBlock(kA)});
    // The file opens but lacks its last 5 bytes, so the result is -3 and not the -1 of a missing
    // file.
    ASSERT_TRUE(writeBytes("compblock", std::vector<uint8_t>(chunk.begin(), chunk.end() - 5)));
    EXPECT_EQ(decodeChunkFile(out, KT("compblock")), -3);
}

}  // namespace
