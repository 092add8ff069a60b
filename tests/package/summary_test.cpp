// The summary: the generation scan (hand-laid pairs and several generations), the 610
// name-count form both ways, compressed summaries, summaries that end early, and writing
// the pieces back byte for byte.
#include <gtest/gtest.h>

#include "package/summary.h"
#include "package_fixtures.h"
#include "platform/platform.h"

namespace {

// Checks reading a package summary into a UpkInfo and writing it back, on files laid by hand and
// on files from the package builder. The read goes through 16 opening bytes, the folder name, the
// 32-byte tableBlock, a middle of varying size, the 32-byte generationBlock and the tail, and
// returns nameOffset, or -1 when the file ends early. The middle's size follows from where the
// export and name counts stand a second time, so the hand-laid files plant that pair and check
// middleSize. writeSummary then puts out the pieces that a successful read left in the record.
constexpr uint32_t kE = 0x0000A1B2;   // exportCount of the hand-laid summaries
// Stored as 03 02 00 00, so a file cut after the second byte lacks only zeros, which a zero-filled
// read buffer would supply by itself.
constexpr uint32_t kN = 0x00000203;   // nameCount; its high bytes are zero on purpose

struct ScanCase {
    const char* why;
    std::vector<uint32_t> pairs;   // positions behind tableBlock
    size_t scratchSize;
    uint32_t middleSize;
};

// generationBlock starts one word before the pair, so a pair at position p gives a middle of p -
// 4: 36 gives 32. Without a match the middle is 16, the value for position 20.
class GenerationScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(GenerationScan, FindsTheFirstPairFrom20To56) {
    const ScanCase& c = GetParam();
    std::vector<uint8_t> scratch(c.scratchSize, 0);
    for (uint32_t at : c.pairs) {
        putU32(scratch, at, kE);
        putU32(scratch, at + 4, kN);
    }
    scratch.resize(c.scratchSize);   // a pair may run past the end of the file
    // nameOffset is set to the end of the file, so whatever follows generationBlock counts as tail
    // and the read has to reach exactly this position.
    const uint32_t end = uint32_t(kHandTableEnd + c.scratchSize);
    TempFile f(handSummary(kE, kN, end, scratch));
    UpkInfo info;
    EXPECT_EQ(readSummary(&info, f.get()), int64_t(end)) << c.why;
    EXPECT_EQ(info.middleSize, c.middleSize) << c.why;
    EXPECT_EQ(info.summaryEnd, end);
}

// In the cut case the default layout still fits, 16 + 32 = 48 of 50 bytes, so the read succeeds
// with 16 instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Summary, GenerationScan,
    ::testing::Values(ScanCase{"pair at 36", {36}, 100, 32},
                      ScanCase{"first of two wins", {24, 40}, 100, 20},
                      ScanCase{"no pair", {}, 100, 16},
                      ScanCase{"pair at 20 gives the same as none", {20}, 100, 16},
                      ScanCase{"19 is never tried", {19}, 100, 16},
                      ScanCase{"unaligned pair", {27}, 100, 23},
                      ScanCase{"56 is the last position tried", {56}, 100, 52},
                      ScanCase{"pair only at 57", {57}, 100, 16},
                      // The file ends two bytes into the pair: bytes never read are no
                      // match, even where zeros would have matched.
                      ScanCase{"pair cut by the end of the file", {44}, 50, 16}));

TEST(Summary, SeveralGenerationsAreReadAtTheLastRecord) {
    for (uint32_t g : {2u, 3u, 5u}) {
        PackageSpec spec = plainSpec(3, 2);
        spec.generationCount = g;
        spec.tailBytes = 6;
        const BuiltPackage p = buildPackage(spec);
        TempFile f(p.bytes);
        UpkInfo info;
        EXPECT_EQ(readSummary(&info, f.get()), int64_t(p.nameOffset));
        // Each generation before the last adds a 12-byte record to the middle. The builder writes
        // the same counts into every record, so a plain scan would stop at the first one (middle
        // 20); only the generation count leads to the last.
        EXPECT_EQ(info.middleSize, 20 + 12 * (g - 1)) << g;   // 68 for five, above 52
        EXPECT_EQ(info.generationWord0, 0u);
        EXPECT_EQ(info.generationExportCount, 2u);
        EXPECT_EQ(info.generationNameCount, 3u);
        EXPECT_EQ(info.tailSize, 6u);
        EXPECT_EQ(summarySize(&info), p.nameOffset);
    }
}

TEST(Summary, AGenerationCountWithoutItsLastRecordTakesTheFirst) {
    struct Case {
        const char* why;
        uint32_t count;
        bool lastRecord;
    };
    // With a count of n the last record's pair belongs at 24 + 12 * (n - 1): 36 for two, 612 for
    // 50, which is behind the 140 bytes here. For 0xFFFFFFFF the sum wraps to 0 in 32 bits. Each
    // time the pair at 24 must be taken, even where another one stands at 36.
    for (const Case& c : {Case{"last record missing", 2, false},
                          Case{"count beyond the file", 50, true},
                          Case{"count that wraps 32 bits", 0xFFFFFFFFu, true}}) {
        std::vector<uint8_t> scratch(140, 0);
        putU32(scratch, 20, c.count);
        putU32(scratch, 24, kE);
        putU32(scratch, 28, kN);
        if (c.lastRecord) {   // where two generations would put it
            putU32(scratch, 36, kE);
            putU32(scratch, 40, kN);
        }
        TempFile f(handSummary(kE, kN, 0, scratch));
        UpkInfo info;
        EXPECT_EQ(readSummary(&info, f.get()), 0) << c.why;
        EXPECT_EQ(info.middleSize, 20u) << c.why;
    }
}

struct AdjustCase {
    const char* why;
    uint16_t version;
    uint32_t flags;
    uint32_t nameCount;
    uint32_t middleSize;
};

class NameCountForm : public TempDirTest, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(NameCountForm, IsTrueInMemoryAndStoredOnWrite) {
    const AdjustCase& c = GetParam();
    // Stored count 900, nameOffset 600: the true count 300 stands at 24, the stored one at 52.
    std::vector<uint8_t> scratch(600 - kHandTableEnd, 0x5A);
    // The filler turns the word at 20 into a generation count far beyond the file, so the scan
    // decides, and it can match only the name count it was given: 300 gives middle 20, 900 gives
    // 48.
    putU32(scratch, 24, kE);
    putU32(scratch, 28, 300);
    putU32(scratch, 52, kE);
    putU32(scratch, 56, 900);
    // A nonzero value here would mark the summary as compressed and leave the tail unread, and the
    // copy would fall short of 600 bytes. chunkCount, one word further on, may keep its filler
    // because compressionFlags is 0.
    putU32(scratch, 20 + 24, 0);   // compressionFlags 0 for either middle
    putU32(scratch, 48 + 24, 0);
    const std::vector<uint8_t> bytes = handSummary(kE, 900, 600, scratch, c.version, c.flags);
    TempFile f(bytes);
    UpkInfo info;
    ASSERT_EQ(readSummary(&info, f.get()), 600) << c.why;
    EXPECT_EQ(info.nameCount, c.nameCount) << c.why;
    EXPECT_EQ(info.middleSize, c.middleSize) << c.why;

    FILE* out = openFile(dir.join("copy").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(writeSummary(&info, out), 0);
    closeFile(out);
    EXPECT_EQ(readBytes(dir.join("copy")), bytes) << c.why;
    EXPECT_EQ(info.nameCount, c.nameCount) << "writing leaves the true count";
}

INSTANTIATE_TEST_SUITE_P(Summary, NameCountForm,
                         ::testing::Values(AdjustCase{"610 with bit 19", 610, 0x80000, 300, 20},
                                           AdjustCase{"610 without bit 19", 610, 0x40000, 900, 48},
                                           AdjustCase{"611 with bit 19", 611, 0x80000, 900, 48}));

// In a compressed package the chunk table follows generationBlock, so the bytes there must not be
// taken as tail. The result is still nameOffset, but the stream stays at summarySize, where the
// table begins.
TEST(Summary, CompressedSummaryStopsBehindGenerationBlock) {
    PackageSpec spec = plainSpec(3, 2);
    spec.tailBytes = 10;
    BuiltPackage p = buildPackage(spec);
    putU32(p.bytes, p.summarySize - 8, 2);    // compressionFlags
    putU32(p.bytes, p.summarySize - 4, 1);    // chunkCount
    TempFile f(p.bytes);
    UpkInfo info;
    EXPECT_EQ(readSummary(&info, f.get()), int64_t(p.nameOffset));
    EXPECT_EQ(info.compressionFlags, 2u);
    EXPECT_EQ(info.chunkCount, 1u);
    EXPECT_EQ(info.tailSize, 0u);
    EXPECT_EQ(info.tailBytes, nullptr);
    EXPECT_EQ(tellFile(f.get()), int64_t(p.summarySize));
}

// The builder writes at least the terminating zero of a folder name, so a length of 0 has to be
// laid by hand. The sizes add up to 16 + 32 + 16 + 32 = 96, which is also nameOffset, leaving no
// tail.
TEST(Summary, EmptyFolderNameAndNoTail) {
    std::vector<uint8_t> b = {0xC1, 0x83, 0x2A, 0x9E, 0x25, 0x03, 0, 0};
    appendU32(b, 0);
    appendU32(b, 0);   // folderNameLength 0: tableBlock at 16
    for (uint32_t w : {0u, kN, 16u + 32 + 16 + 32, kE, 0u, 0u, 0u, 0u}) appendU32(b, w);
    b.resize(16 + 32 + 16 + 32, 0);
    putU32(b, 48 + 20, kE);   // scan position 20: the default middle of 16
    putU32(b, 48 + 24, kN);
    TempFile f(b);
    UpkInfo info;
    EXPECT_EQ(readSummary(&info, f.get()), 96);
    EXPECT_EQ(info.folderNameLength, 0u);
    EXPECT_EQ(info.nameOffset, 96u);
    EXPECT_EQ(info.middleSize, 16u);
    EXPECT_EQ(info.tailSize, 0u);
    EXPECT_EQ(info.generationExportCount, kE);
}

TEST(Summary, EndingEarlyFailsAndHoldsNoBuffers) {
    PackageSpec spec = plainSpec(3, 2);
    spec.tailBytes = 5;
    const BuiltPackage p = buildPackage(spec);
    // Every length short of nameOffset is tried, so the end falls inside each piece once, the five
    // tail bytes included.
    for (uint32_t cut = 0; cut < p.nameOffset; ++cut) {
        TempFile f(std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + cut));
        UpkInfo info;
        EXPECT_EQ(readSummary(&info, f.get()), -1) << cut;
        EXPECT_EQ(info.folderName, nullptr) << cut;
        EXPECT_EQ(info.middleBytes, nullptr) << cut;
        EXPECT_EQ(info.tailBytes, nullptr) << cut;
        EXPECT_EQ(writeSummary(&info, f.get()), -1) << cut;
    }
    // A folder-name length that the file cannot hold (a negative length read unsigned).
    std::vector<uint8_t> bytes = p.bytes;
    putU32(bytes, 12, 0xFFFFFFF0u);
    TempFile f(bytes);
    UpkInfo info;
    EXPECT_EQ(readSummary(&info, f.get()), -1);
    EXPECT_EQ(info.folderName, nullptr);
}

class SummaryWrite : public TempDirTest {};

TEST_F(SummaryWrite, ReproducesTheFirstNameOffsetBytes) {
    for (uint32_t seed = 0; seed < 100; ++seed) {
        const BuiltPackage p = buildPackage(randomPackageSpec(seed, 6));
        TempFile f(p.bytes);
        UpkInfo info;
        ASSERT_EQ(readSummary(&info, f.get()), int64_t(p.nameOffset)) << seed;
        FILE* out = openFile(KT("summary"), "wb");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(writeSummary(&info, out), 0);
        closeFile(out);
        EXPECT_EQ(readBytes(dir.join("summary")),
                  std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + p.nameOffset))
            << seed;
    }
}

TEST_F(SummaryWrite, EmptyRecordIsRefusedAndWritesNothing) {
    UpkInfo info;
    FILE* out = openFile(KT("empty"), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(writeSummary(&info, out), -1);
    closeFile(out);
    EXPECT_TRUE(readBytes(dir.join("empty")).empty());
}

}  // namespace
