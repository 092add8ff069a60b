// The stream decoder with zlib blocks (the LZO chunk tests cover LZO): whole streams decoded
// to their bytes, and every fault named with the block it lies in. Blocks are compressed
// with libdeflate's compressor here, independently of the decoder under test.
#include "codec/stream_decode.h"

#include <libdeflate.h>

#include <string>

#include "decompress/chunk_fixture.h"

namespace {

// Lays streams out in memory, runs them through the decoder and compares the decoded bytes, or the
// fault and block number. zlibBlock pairs packed bytes with the two sizes for its table entry,
// chunkOf joins blocks into a stream, and decode runs one stream through a fresh decoder. The
// fault cases start from one good three-block stream and change its finished bytes, the blocks
// before layout, a header total or the method. Two further tests call the layout reader and the
// zlib header check directly.
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    // The bound covers the worst case, so compression cannot return 0 for want of room; the second
    // resize then cuts the buffer to the bytes written.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

FixtureBlock zlibBlock(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> packed = zlibCompress(data);
    return FixtureBlock{packed, uint32_t(packed.size()), uint32_t(data.size())};
}

const std::vector<uint8_t> kA = patternBytes(4096, 1);
const std::vector<uint8_t> kB = patternBytes(4096, 2);
const std::vector<uint8_t> kC = patternBytes(1000, 3);

struct DecodeRun {
    int rc;
    std::vector<uint8_t> bytes;
    StreamError error;
};

DecodeRun decode(const std::vector<uint8_t>& stream, uint32_t method = kCodecZlib) {
    BlockDecoder decoder;
    DecodedBytes out;
    DecodeRun run;
    run.rc = decodeStream(&decoder, method, stream.data(), stream.size(), chunkStreamLimits(),
                          &out, &run.error);
    // The copy has to come before the release below. It also runs after a failed decode, so data
    // and size must describe a valid range then too.
    run.bytes.assign(out.data, out.data + out.size);
    releaseDecodedBytes(&out);
    releaseBlockDecoder(&decoder);
    return run;
}

TEST(StreamDecode, ZlibBlocksAndStoredBlocksInTableOrder) {
    const DecodeRun run = decode(chunkOf(4096, {zlibBlock(kA), storedBlock(kC), zlibBlock(kB)}));
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(run.bytes, joined({kA, kC, kB}));
}

struct FaultCase {
    const char* why;
    std::vector<uint8_t> stream;
    StreamFault fault;
    // -1 where the fault belongs to the stream as a whole and not to one block.
    int64_t block;
    uint32_t method;
};

std::vector<FaultCase> faultCases() {
    const std::vector<FixtureBlock> good = {zlibBlock(kA), zlibBlock(kB), zlibBlock(kC)};
    const std::vector<uint8_t> stream = chunkOf(4096, good);
    const size_t block1 = 16 + 8 * 3 + good[0].bytes.size();   // block 1's first byte
    const size_t block2 = block1 + good[1].bytes.size();
    std::vector<FaultCase> cases;

    std::vector<uint8_t> adler = stream;
    // The deflate data stays intact, so the block still decodes to its full size and just the
    // checksum comparison can catch this.
    adler[block2 - 1] ^= 0x01;   // block 1's Adler-32, last byte
    cases.push_back({"a wrong Adler-32", adler, kStreamDamagedBlock, 1, kCodecZlib});
    std::vector<uint8_t> header = stream;
    header[block1] = 0x79;       // not a zlib header
    cases.push_back({"a block that is no zlib stream", header, kStreamDamagedBlock, 1, kCodecZlib});

    std::vector<FixtureBlock> longer = good;
    // Block 2 still decodes to 1000 bytes while its entry says 1001; the fault expected is the
    // block's, not one of the totals.
    longer[2].tableUncompressedSize += 1;
    cases.push_back({"a block decoding short of its uncompressedSize", chunkOf(4096, longer),
                     kStreamDamagedBlock, 2, kCodecZlib});
    std::vector<FixtureBlock> shorter = good;
    shorter[0].tableUncompressedSize -= 1;
    cases.push_back({"a block decoding past its uncompressedSize", chunkOf(4096, shorter),
                     kStreamDamagedBlock, 0, kCodecZlib});
    std::vector<FixtureBlock> stray = good;
    stray[1].bytes.push_back(0);
    // The entry grows with the bytes, so block 2 still starts where the table puts it and the
    // surplus lies inside block 1.
    stray[1].tableCompressedSize += 1;
    cases.push_back({"a byte left over after a block's zlib stream", chunkOf(4096, stray),
                     kStreamDamagedBlock, 1, kCodecZlib});

    ChunkLayout lying;
    lying.blocks = good;
    lying.compressedSize = sumOfBlocks(good);
    // The table sums to 9192 and the header says 9197, so no single block is at fault.
    lying.uncompressedSize = 4096 + 4096 + 1000 + 5;
    cases.push_back({"an uncompressed total the table does not give", chunkBytes(lying),
                     kStreamTotalsDisagree, -1, kCodecZlib});
    cases.push_back({"data ending inside block 2",
                     std::vector<uint8_t>(stream.begin(), stream.end() - 4), kStreamTruncated, 2,
                     kCodecZlib});
    cases.push_back({"zlib data read as LZO", stream, kStreamDamagedBlock, 0, kCodecLzo});
    cases.push_back({"LZX is not decoded", stream, kStreamUnsupportedMethod, -1, kCodecLzx});
    cases.push_back({"an unknown method", stream, kStreamUnsupportedMethod, -1, 0x100});
    return cases;
}

TEST(StreamDecode, FaultsNameTheBlock) {
    for (const FaultCase& c : faultCases()) {
        const DecodeRun run = decode(c.stream, c.method);
        EXPECT_EQ(run.rc, -1) << c.why;
        EXPECT_EQ(run.error.fault, c.fault) << c.why;
        EXPECT_EQ(run.error.block, c.block) << c.why;
    }
}

TEST(StreamDecode, WholeFileLimitsHoldBlocksFull) {
    // 4096-byte blocks, every one full but the last.
    const std::vector<uint8_t> full = chunkOf(4096, {zlibBlock(kA), zlibBlock(kC)});
    StreamLayout layout;
    StreamError error;
    EXPECT_EQ(readStreamLayout(full.data(), full.size(), full.size(), wholeFileStreamLimits(),
                               &layout, &error), 0);
    EXPECT_EQ(layout.blockCount, 2u);

    // The 1000-byte block now comes first and leaves its 4096 unfilled without being the last,
    // hence block 0.
    const std::vector<uint8_t> gap = chunkOf(4096, {zlibBlock(kC), zlibBlock(kA)});
    EXPECT_EQ(readStreamLayout(gap.data(), gap.size(), gap.size(), wholeFileStreamLimits(),
                               &layout, &error), -1);
    EXPECT_EQ(error.fault, kStreamBadBlockLayout);
    EXPECT_EQ(error.block, 0);

    // A sole block is also the last and may be short, so what is refused here is the block size
    // 3000 itself.
    const std::vector<uint8_t> odd = chunkOf(3000, {zlibBlock(kC)});
    EXPECT_EQ(readStreamLayout(odd.data(), odd.size(), odd.size(), wholeFileStreamLimits(),
                               &layout, &error), -1);
    EXPECT_EQ(error.fault, kStreamBadBlockSize);
}

TEST(StreamDecode, ZlibHeaderTest) {
    const std::vector<uint8_t> packed = zlibCompress(kA);
    EXPECT_TRUE(looksLikeZlibHeader(packed.data(), uint32_t(packed.size())));
    // In order: 0x789D leaves 1 when divided by 31; 0x79 has method 9 instead of 8; 0x78BB divides
    // evenly but sets the preset dictionary bit 0x20; 0x8898 divides evenly but its window field
    // is 8, above the limit of 7.
    const uint8_t notZlib[][2] = {{0x78, 0x9D}, {0x79, 0x9C}, {0x78, 0xBB}, {0x88, 0x98}};
    for (const auto& h : notZlib) EXPECT_FALSE(looksLikeZlibHeader(h, 2)) << int(h[1]);
}

}  // namespace
