// Gathered sequential output: pieces larger than the buffer, short sources, failed writes.
#include "repack/block_writer.h"

#include "platform/platform.h"
#include "repack/repack_fixture.h"

namespace {

// Drives a BlockWriter with a room of 4 or 8 bytes, so that filling up and writing out happen
// within a few bytes. The order is open, append, flush, release, and then closing the FILE, which
// stays the test's own to close. Bytes still gathered at the end reach the file through the flush,
// and errors come back from the append or flush that met them.
class BlockWriterTest : public TempDirTest {};

FILE* openForReading(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (!putFile(name, bytes)) return nullptr;
    const KString path = k(name);
    return openFile(path.c_str(), "rb");
}

TEST_F(BlockWriterTest, PiecesOfAnySizeComeOutBackToBack) {
    FILE* out = openFile(KT("out.bin"), "wb");
    ASSERT_NE(out, nullptr);
    BlockWriter writer;
    ASSERT_EQ(openBlockWriter(&writer, out, 8), 0);   // a room of 8 bytes

    std::vector<uint8_t> expected;
    // Against the room of 8, 3 leaves it part full, 0 adds nothing and 21 spans it more than
    // twice. With the 11 zeros the output is 48 bytes.
    const std::vector<std::vector<uint8_t>> pieces = {pattern(3, 1), {}, pattern(21, 50),
                                                      pattern(5, 90), pattern(8, 7)};
    for (size_t i = 0; i < pieces.size(); ++i) {
        FILE* in = openForReading("in" + std::to_string(i), pieces[i]);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(appendFromFile(&writer, in, pieces[i].size()), kBlockDone) << i;
        closeFile(in);
        expected.insert(expected.end(), pieces[i].begin(), pieces[i].end());
        if (i == 1) {
            EXPECT_EQ(appendZeros(&writer, 11), kBlockDone);
            expected.insert(expected.end(), 11, 0);
        }
    }
    EXPECT_EQ(flushBlockWriter(&writer), kBlockDone);
    releaseBlockWriter(&writer);
    ASSERT_EQ(closeFile(out), 0);
    EXPECT_EQ(readBytes(std::string("out.bin")), expected);
}

TEST_F(BlockWriterTest, SourceShorterThanAskedIsReported) {
    FILE* out = openFile(KT("out.bin"), "wb");
    ASSERT_NE(out, nullptr);
    BlockWriter writer;
    ASSERT_EQ(openBlockWriter(&writer, out, 4), 0);
    FILE* in = openForReading("in", pattern(6, 1));
    ASSERT_NE(in, nullptr);
    // The source ends one byte early, after its 6 bytes have already overfilled the room of 4.
    EXPECT_EQ(appendFromFile(&writer, in, 7), kBlockShortRead);
    closeFile(in);
    releaseBlockWriter(&writer);
    closeFile(out);
}

TEST_F(BlockWriterTest, FailedWriteIsReported) {
    // A stream opened for reading refuses writes, which gives a real failure without a fault plan.
    FILE* readOnly = openForReading("target", {});
    ASSERT_NE(readOnly, nullptr);
    BlockWriter writer;
    ASSERT_EQ(openBlockWriter(&writer, readOnly, 4), 0);
    EXPECT_EQ(appendZeros(&writer, 3), kBlockDone);    // gathered, nothing written yet
    EXPECT_EQ(appendZeros(&writer, 3), kBlockWriteFailed);   // the room filled up
    // The failure does not stick: one more byte is gathered, and the error returns at the flush.
    EXPECT_EQ(appendZeros(&writer, 1), kBlockDone);
    EXPECT_EQ(flushBlockWriter(&writer), kBlockWriteFailed);
    releaseBlockWriter(&writer);
    closeFile(readOnly);
}

}  // namespace
