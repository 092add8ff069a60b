// Block encoding: every method and level gives data its own library decodes back to the
// block, never of exactly the block's size, also for a block whose first encoding has that
// size.
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "codec/block_encode.h"
#include "codec/stream_encode.h"
#include "support/test_support.h"

namespace {

// A linear congruential generator: the same seed gives the same bytes on every run, so a failing
// block can be rebuilt. The state wraps modulo 2^32, where the low bits repeat after short
// periods, hence the byte is taken from bits 16 to 23.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = uint8_t(seed >> 16);
    }
    return out;
}

std::vector<uint8_t> text(size_t n) {
    static const char kWords[] = "Environment/Rocks/Moss_2.Texture Brass_Arch.Font ";
    std::vector<uint8_t> out(n);
    // The words are 49 characters without the closing null, and a step of 7 alone would repeat
    // after 7 bytes. The term i / 13 shifts the pattern by one every 13 bytes: i = 13 gives 92 %
    // 49 = 43, the '.' before "Font".
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(kWords[(i * 7 + i / 13) % (sizeof kWords - 1)]);
    return out;
}

// `zeros` zero bytes then noise: the encoding shrinks as `zeros` grows.
std::vector<uint8_t> zerosThenNoise(size_t n, size_t zeros) {
    std::vector<uint8_t> out = noise(n, 7);
    // `zeros` must not exceed `n`. The seed is fixed, so blocks for neighbouring values of `zeros`
    // differ in one byte at most.
    std::memset(out.data(), 0, zeros);
    return out;
}

std::vector<uint8_t> decode(CodecMethod method, const uint8_t* data, size_t size, size_t expect) {
    // The 64 spare bytes let a result somewhat longer than `expect` come back at its real length,
    // so that the comparison shows it. A decoding error gives an empty vector, which equals none
    // of the blocks tested.
    std::vector<uint8_t> out(expect + 64);
    if (method == kCodecLzo) {
        lzo_uint got = out.size();
        if (lzo1x_decompress_safe(data, size, out.data(), &got, nullptr) != LZO_E_OK) return {};
        out.resize(got);
    } else {
        uLongf got = out.size();
        if (uncompress(out.data(), &got, data, uLong(size)) != Z_OK) return {};
        out.resize(got);
    }
    return out;
}

// A block of `n` bytes whose first encoding (LZO1X-1, or zlib level 1) is exactly n bytes,
// found by growing a run of zeros in front of noise.
std::vector<uint8_t> blockEncodingToItsOwnSize(CodecMethod method, size_t n) {
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    // LZO1X-1 is not told the size of the output buffer, so there must be room for noise that
    // grows: 4736 bytes for n = 4096.
    std::vector<uint8_t> out(n + n / 8 + 128);
    for (size_t zeros = 0; zeros < n; ++zeros) {
        const std::vector<uint8_t> block = zerosThenNoise(n, zeros);
        size_t got = 0;
        if (method == kCodecLzo) {
            lzo_uint g = 0;
            lzo1x_1_compress(block.data(), n, out.data(), &g, work.data());
            got = g;
        } else {
            // Set anew on each pass, since compress2 reads it as the capacity and overwrites it
            // with the encoded length.
            uLongf g = out.size();
            compress2(out.data(), &g, block.data(), uLong(n), 1);
            got = g;
        }
        if (got == n) return block;
    }
    // The encoded size can step past n without meeting it; the caller has to check for this empty
    // result.
    return {};
}

struct EncodeCase {
    const char* why;
    CodecMethod method;
    CompressLevel level;
};

class EncodeBlock : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeBlock, DecodesToTheBlockAndNeverToItsOwnSize) {
    const EncodeCase& c = GetParam();
    BlockEncoder encoder;
    ASSERT_EQ(openBlockEncoder(&encoder, c.method, c.level), 0);
    // The extremes for an encoder: a single byte, a full block of one value, a full block that
    // hardly shrinks, and repetitive text in a full and a short block.
    const std::vector<std::vector<uint8_t>> blocks = {
        std::vector<uint8_t>(1, 0x41), std::vector<uint8_t>(kStreamBlockSize, 0),
        noise(kStreamBlockSize, 1), text(kStreamBlockSize), text(1000)};
    for (const std::vector<uint8_t>& block : blocks) {
        std::vector<uint8_t> out(encodedBlockRoom(block.size()));
        size_t size = 0;
        ASSERT_EQ(encodeBlock(&encoder, block.data(), block.size(), out.data(), &size), 0);
        EXPECT_NE(size, block.size()) << c.why;
        EXPECT_EQ(decode(c.method, out.data(), size, block.size()), block) << c.why;
    }
    // The same block twice: the same bytes (the encoder keeps no state between blocks).
    const std::vector<uint8_t> block = text(5000);
    std::vector<uint8_t> a(encodedBlockRoom(block.size())), b(a.size());
    size_t sa = 0, sb = 0;
    ASSERT_EQ(encodeBlock(&encoder, block.data(), block.size(), a.data(), &sa), 0);
    ASSERT_EQ(encodeBlock(&encoder, block.data(), block.size(), b.data(), &sb), 0);
    // Only the bytes written are compared, as the rest of each buffer is spare room; differing
    // lengths fail too.
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + sa),
              std::vector<uint8_t>(b.begin(), b.begin() + sb));
}

INSTANTIATE_TEST_SUITE_P(Codec, EncodeBlock, ::testing::Values(
    EncodeCase{"LZO1X-999", kCodecLzo, kLevelBest},
    EncodeCase{"LZO1X-1", kCodecLzo, kLevelFast},
    EncodeCase{"zlib 9", kCodecZlib, kLevelBest},
    EncodeCase{"zlib 1", kCodecZlib, kLevelFast}));

TEST(EncodeBlockOwnSize, ABlockWhoseFirstEncodingHasItsOwnSizeIsEncodedAnotherWay) {
    for (CodecMethod method : {kCodecLzo, kCodecZlib}) {
        const size_t n = 4096;
        const std::vector<uint8_t> block = blockEncodingToItsOwnSize(method, n);
        ASSERT_EQ(block.size(), n) << "no such block found for method " << method;
        BlockEncoder encoder;
        // The level must stay kLevelFast: the block was searched for with LZO1X-1 and zlib level
        // 1, and at another level its first encoding could have a different size.
        ASSERT_EQ(openBlockEncoder(&encoder, method, kLevelFast), 0);
        std::vector<uint8_t> out(encodedBlockRoom(n));
        size_t size = 0;
        ASSERT_EQ(encodeBlock(&encoder, block.data(), n, out.data(), &size), 0);
        EXPECT_NE(size, n) << "method " << method;
        EXPECT_EQ(decode(method, out.data(), size, n), block) << "method " << method;
    }
}

TEST(EncodeBlockRefuses, EmptyOversizedAndUnknownMethods) {
    BlockEncoder encoder;
    EXPECT_EQ(openBlockEncoder(&encoder, kCodecLzx, kLevelBest), -1);
    ASSERT_EQ(openBlockEncoder(&encoder, kCodecLzo, kLevelFast), 0);
    // One byte over the largest block, with real memory behind it, so the oversized call below is
    // given a valid buffer.
    std::vector<uint8_t> in(kStreamBlockSize + 1), out(encodedBlockRoom(in.size()));
    size_t size = 0;
    EXPECT_EQ(encodeBlock(&encoder, in.data(), 0, out.data(), &size), -1);
    EXPECT_EQ(encodeBlock(&encoder, in.data(), in.size(), out.data(), &size), -1);
}

TEST(StreamHead, HeaderAndBlockTableAsTheReaderTakesThem) {
    // 300000 bytes: blocks of 131072, 131072 and 37856.
    const uint32_t sizes[] = {1000, 2000, 300};
    std::vector<uint8_t> head(streamHeadSize(3));
    ASSERT_EQ(head.size(), 16u + 24u);
    ASSERT_EQ(storeStreamHead(head.data(), sizes, 3, 300000), 0);
    // Little-endian words. E4 0C is 3300, the sum of the three encoded sizes, and E0 93 04 is
    // 300000. Then comes a pair for each block, encoded size before decoded size, ending with 300
    // and 37856.
    const std::vector<uint8_t> expect = {
        0xC1, 0x83, 0x2A, 0x9E, 0x00, 0x00, 0x02, 0x00, 0xE4, 0x0C, 0x00, 0x00,
        0xE0, 0x93, 0x04, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
        0xD0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x2C, 0x01, 0x00, 0x00,
        0xE0, 0x93, 0x00, 0x00};
    EXPECT_EQ(head, expect);
    // Two blocks hold at most 262144 bytes, so 300000 needs a third.
    EXPECT_EQ(storeStreamHead(head.data(), sizes, 2, 300000), -1) << "count and size disagree";
}

}  // namespace
