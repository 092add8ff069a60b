// The uncompressed copy of a chunk-compressed package, compared with the plain package the
// builder compressed: stored and compressed chunks, the header bytes up to dependsOffset,
// chunks placed by their uncompressedOffset, and the packages that must fail the copy.
#include "decompress/package_decompress.h"

#include "decompress/package_fixture.h"
#include "package/summary.h"
#include "upk_builder.h"

namespace {

// Builds up to 12 exports with a 20-byte header tail. Export i gains 2500 + 700 x i pattern bytes,
// so export 3 gains 4600. Tests build the same seed twice and use the offsets of one package in
// the other, so the result must depend on the seed alone.
BuiltPackage samplePackage(uint32_t seed) { return grownPackage(seed, 12, 20, 2500, 700); }

class DecompressPackage : public TempDirTest {
protected:
    // Writes the package, reads its summary and writes the copy; the copy's bytes in `copy`.
    int decompress(const std::vector<uint8_t>& package, std::vector<uint8_t>* copy = nullptr) {
        // Setup failures return -99 or -98, never 0 or 1, so a test that expects the copy to fail
        // cannot pass because its package was not written, opened or read.
        if (!writeBytes("pkg.upk", package)) return -99;
        FILE* f = openFile(KT("pkg.upk"), "rb");
        if (!f) return -99;
        UpkInfo info;
        int rc = -98;
        if (readSummary(&info, f) >= 0) rc = decompressPackage(&info, KT("pkg.upk.decomp"), f, KT(""));
        closeFile(f);
        // Read whatever the result was, so the bytes mean something only when the return value was
        // 1.
        if (copy) *copy = readBytes("pkg.upk.decomp");
        return rc;
    }
};

struct CopyCase {
    const char* why;
    uint32_t seed;
    CompressOptions options;
};

std::vector<CopyCase> copyCases() {
    std::vector<CopyCase> cases;
    // The options go back to smallChunks() before each variation, so a flag set for one case does
    // not leak into the next. The 128 KiB case starts from the default options instead.
    CompressOptions o = smallChunks();
    cases.push_back({"every chunk compressed", 11, o});
    o.storeChunks = true;
    cases.push_back({"every chunk stored", 12, o});
    o = smallChunks();
    o.alternateChunks = true;
    cases.push_back({"stored and compressed chunks in turn", 13, o});
    o = smallChunks();
    o.storeBlocks = true;
    cases.push_back({"compressed chunks of stored blocks", 14, o});
    o = CompressOptions();
    cases.push_back({"one chunk of 128 KiB blocks", 15, o});
    o = smallChunks();
    o.extraFlags = 0;
    cases.push_back({"no flag besides the compression bit", 16, o});
    return cases;
}

TEST_F(DecompressPackage, CopyIsThePlainPackage) {
    for (const CopyCase& c : copyCases()) {
        const CompressedPackage packed = compressPackage(samplePackage(c.seed), c.options);
        std::vector<uint8_t> copy;
        // ASSERT leaves the whole test at the first failing case, so the cases after it are not
        // run.
        ASSERT_EQ(decompress(packed.bytes, &copy), 1) << c.why;
        // Compared as a bool, so a failure prints the two sizes instead of the contents of both
        // vectors.
        EXPECT_TRUE(copy == packed.plain) << c.why << ": " << copy.size() << " bytes, "
                                          << packed.plain.size() << " expected";
    }
}

TEST_F(DecompressPackage, CopyKeepsOtherFlagsAndClearsTheCompressionFields) {
    const BuiltPackage plain = samplePackage(21);
    const CompressedPackage packed = compressPackage(plain, smallChunks());
    ASSERT_GT(packed.chunkCount, 2u);
    // Fixes the starting point for the flag check below: the top byte goes from 0x22 to 0x20, so
    // bit 0x02 must be cleared while 0x20 and the lower 24 bits stay.
    ASSERT_EQ(wordAt(packed.bytes, tableBlockAt(plain)) >> 24, 0x22u);
    std::vector<uint8_t> copy;
    ASSERT_EQ(decompress(packed.bytes, &copy), 1);
    ASSERT_GE(copy.size(), plain.summarySize);
    EXPECT_EQ(wordAt(copy, tableBlockAt(plain)),
              (wordAt(packed.bytes, tableBlockAt(plain)) & 0x00FFFFFF) | 0x20000000);
    // The generation block is the last 32 bytes of the summary, so offsets 24 and 28 are its final
    // two words and the chunk table starts right behind them.
    EXPECT_EQ(wordAt(copy, generationBlockAt(plain) + 24), 0u);   // compressionFlags
    EXPECT_EQ(wordAt(copy, generationBlockAt(plain) + 28), 0u);   // chunkCount
    // No chunk table: the tail follows generationBlock directly.
    EXPECT_TRUE(std::equal(copy.begin() + plain.summarySize, copy.begin() + plain.nameOffset,
                           plain.bytes.begin() + plain.summarySize));
}

TEST_F(DecompressPackage, CompressedChunkLandsAtItsOffsetBeyondTheCopysEnd) {
    const CompressedPackage packed = compressPackage(samplePackage(31), smallChunks());
    std::vector<uint8_t> bytes = packed.bytes;
    // Built again from the same seed only to find the summary's fields and the chunk entries in
    // the compressed bytes.
    const BuiltPackage plain = samplePackage(31);
    // The last chunk is the one moved, so no other chunk's data belongs in or behind the gap.
    const size_t entry = chunkEntryAt(plain, packed.chunkCount - 1);
    const uint32_t from = wordAt(bytes, entry);
    // The entry's first word is the chunk's place in the copy. The copy then has 1000 bytes before
    // the chunk that nothing writes, which must read as zeros, and ends 1000 bytes later than the
    // plain package.
    setWord(bytes, entry, from + 1000);
    std::vector<uint8_t> copy;
    ASSERT_EQ(decompress(bytes, &copy), 1);
    std::vector<uint8_t> expect(packed.plain.begin(), packed.plain.begin() + from);
    expect.insert(expect.end(), 1000, 0);
    expect.insert(expect.end(), packed.plain.begin() + from, packed.plain.end());
    EXPECT_TRUE(copy == expect) << copy.size() << " bytes, " << expect.size() << " expected";
}

// Export data that compresses well, so the compressed package is shorter than its copy.
BuiltPackage compressiblePackage() {
    PackageSpec spec = randomPackageSpec(41, 6);
    spec.tailBytes = 16;
    for (BuiltExport& e : spec.exports) e.data.insert(e.data.end(), 6000, 0x41);
    return buildPackage(spec);
}

TEST_F(DecompressPackage, DependsOffsetBeyondThePackageCopiesWhatItHolds) {
    const BuiltPackage plain = compressiblePackage();
    const CompressedPackage packed = compressPackage(plain, smallChunks());
    // The test depends on this: header copying runs to the end of the package, and only if that
    // lies before the copy's end do the decoded chunks cover every stray byte it put there.
    ASSERT_LT(packed.bytes.size(), packed.plain.size());
    std::vector<uint8_t> bytes = packed.bytes;
    setWord(bytes, tableBlockAt(plain) + 28, 0x7FFFFFF0);
    std::vector<uint8_t> copy;
    ASSERT_EQ(decompress(bytes, &copy), 1);
    // The false dependsOffset is expected in the copy too, since the summary's field is carried
    // over as it stands.
    std::vector<uint8_t> expect = packed.plain;
    setWord(expect, tableBlockAt(plain) + 28, 0x7FFFFFF0);
    EXPECT_TRUE(copy == expect);

    // A stored chunk behind such a header would have to be made up: refused.
    CompressOptions o = smallChunks();
    o.alternateChunks = true;
    std::vector<uint8_t> mixed = compressPackage(plain, o).bytes;
    setWord(mixed, tableBlockAt(plain) + 28, 0x7FFFFFF0);
    EXPECT_EQ(decompress(mixed), 0);
}

TEST_F(DecompressPackage, DependsOffsetBeforeTheTableEndCopiesNoHeaderBytes) {
    const BuiltPackage plain = samplePackage(51);
    const uint32_t tail = plain.nameOffset - plain.summarySize;
    // With an empty tail the zero fill and the shifted copy below would prove nothing.
    ASSERT_EQ(tail, 20u);

    // Compressed chunks are placed by their offsets: only the tail stays unwritten (zeros).
    const CompressedPackage packed = compressPackage(plain, smallChunks());
    std::vector<uint8_t> bytes = packed.bytes;
    setWord(bytes, tableBlockAt(plain) + 28, 0);
    std::vector<uint8_t> copy;
    ASSERT_EQ(decompress(bytes, &copy), 1);
    std::vector<uint8_t> expect = packed.plain;
    setWord(expect, tableBlockAt(plain) + 28, 0);
    std::fill(expect.begin() + plain.summarySize, expect.begin() + plain.nameOffset, 0);
    EXPECT_TRUE(copy == expect);

    // Stored chunks are copied from where the package stands (the tail) to where the copy
    // stands (behind the summary), with no positioning.
    CompressOptions o = smallChunks();
    o.storeChunks = true;
    const CompressedPackage stored = compressPackage(plain, o);
    bytes = stored.bytes;
    setWord(bytes, tableBlockAt(plain) + 28, 0);
    ASSERT_EQ(decompress(bytes, &copy), 1);
    // The index one past the last entry gives the end of the table: with 3 chunks, summarySize +
    // 48.
    const size_t tableEnd = chunkEntryAt(plain, stored.chunkCount);
    const size_t body = stored.plain.size() - plain.nameOffset;
    expect.assign(stored.plain.begin(), stored.plain.begin() + plain.summarySize);
    setWord(expect, tableBlockAt(plain) + 28, 0);
    // Reading starts at the tail, so the copy gets the 20 tail bytes first and the last 20 bytes
    // of chunk data are never reached. The copy ends up 20 bytes shorter than the plain package.
    expect.insert(expect.end(), bytes.begin() + tableEnd, bytes.begin() + tableEnd + body);
    EXPECT_TRUE(copy == expect);
}

TEST_F(DecompressPackage, NoChunksOrNoCopyFails) {
    const BuiltPackage plain = samplePackage(61);
    const CompressedPackage packed = compressPackage(plain, smallChunks());
    std::vector<uint8_t> bytes = packed.bytes;
    setWord(bytes, generationBlockAt(plain) + 28, 0);
    EXPECT_EQ(decompress(bytes), 0);
    EXPECT_FALSE(fileExists("pkg.upk.decomp"));

    // decompress() above left the package with a zero chunk count under this name, so the good one
    // is written back. Only the copy's path can then cause the failure.
    ASSERT_TRUE(writeBytes("pkg.upk", packed.bytes));
    FILE* f = openFile(KT("pkg.upk"), "rb");
    ASSERT_NE(f, nullptr);
    UpkInfo info;
    ASSERT_GE(readSummary(&info, f), 0);
    EXPECT_EQ(decompressPackage(&info, KT("missing\\pkg.upk.decomp"), f, KT("")), 0);
    closeFile(f);
}

// The library's branch reads each compressed chunk as its entry sizes it, as it always has:
// a table written with modding tools' sizes fails the copy (the tool expands such packages
// itself), while bytes behind the last chunk are never read.
TEST_F(DecompressPackage, TheLibraryTakesEachEntrysCompressedSize) {
    const BuiltPackage plain = samplePackage(91);
    const CompressedPackage packed = compressPackage(plain, smallChunks());
    std::vector<uint8_t> copy;
    ASSERT_EQ(decompress(moddingToolForm(packed.bytes, 0, 0, true), &copy), 1);
    EXPECT_TRUE(copy == packed.plain);
    // A full 8 KiB chunk has four 2 KiB blocks, so its stream takes 48 bytes plus payload, while
    // this form's entry says 16 + 4 x 131072 = 524304 plus payload. Read by its entry, the chunk
    // runs past the end of the package.
    EXPECT_EQ(decompress(moddingToolForm(packed.bytes, plain.summarySize, packed.chunkCount, false)),
              0);
}

struct BrokenCase {
    const char* why;
    std::vector<uint8_t> bytes;
};

// Each case starts from the same good package and gets one kind of damage. In a 16-byte entry,
// word 0 is the place in the copy, and the words at 8 and 12 are the chunk's offset and size in
// the package.
std::vector<BrokenCase> brokenPackages() {
    const BuiltPackage plain = samplePackage(71);
    CompressOptions o = smallChunks();
    o.alternateChunks = true;   // chunk 0 stored, chunk 1 compressed, ...
    const CompressedPackage packed = compressPackage(plain, o);
    const std::vector<uint8_t>& b = packed.bytes;
    const size_t chunk0 = wordAt(b, chunkEntryAt(plain, 0) + 8);
    const size_t chunk1 = wordAt(b, chunkEntryAt(plain, 1) + 8);
    const size_t chunk1Size = wordAt(b, chunkEntryAt(plain, 1) + 12);
    auto cut = [&](size_t at) { return std::vector<uint8_t>(b.begin(), b.begin() + at); };

    std::vector<BrokenCase> cases;
    // Entry 0 is whole and entry 1 stops inside its second word, so the table itself cannot be
    // read to its end.
    cases.push_back({"cut inside the chunk table", cut(chunkEntryAt(plain, 1) + 5)});
    cases.push_back({"cut inside a stored chunk", cut(chunk0 + 100)});
    cases.push_back({"cut inside a compressed chunk's block", cut(chunk1 + chunk1Size - 3)});
    std::vector<uint8_t> damaged = b;
    // The last block's end marker damaged: the decoder runs past the block.
    for (size_t i = chunk1 + chunk1Size - 3; i < chunk1 + chunk1Size; ++i) damaged[i] ^= 0xFF;
    cases.push_back({"a corrupted LZO block", damaged});
    std::vector<uint8_t> far = b;
    // Ten bytes cannot hold even the 16-byte chunk header.
    setWord(far, chunkEntryAt(plain, 1) + 8, uint32_t(b.size()) - 10);
    cases.push_back({"a compressed chunk starting 10 bytes before the end", far});
    std::vector<uint8_t> huge = b;
    // One more than the largest signed 32-bit value, so it would turn negative if held as a signed
    // offset.
    setWord(huge, chunkEntryAt(plain, 1), 0x80000000u);
    cases.push_back({"a compressed chunk placed at 2 GiB", huge});
    std::vector<uint8_t> count = b;
    // At 16 bytes an entry this table would take 2^32 bytes, a size that wraps to 0 in 32 bits.
    setWord(count, generationBlockAt(plain) + 28, 0x10000000);
    cases.push_back({"a chunk count far beyond the package", count});
    return cases;
}

TEST_F(DecompressPackage, DamagedOrShortPackagesFail) {
    for (const BrokenCase& c : brokenPackages()) EXPECT_EQ(decompress(c.bytes), 0) << c.why;
}

// Whichever file call fails (open, read, write, close), the copy is not reported complete.
TEST_F(DecompressPackage, EveryFailedFileCallFailsTheCopy) {
    // Stored and compressed chunks in turn, so the file calls of both copying paths are among
    // those made to fail.
    CompressOptions o = smallChunks();
    o.alternateChunks = true;
    const CompressedPackage packed = compressPackage(samplePackage(81), o);
    ASSERT_TRUE(writeBytes("pkg.upk", packed.bytes));
    uint64_t calls = 0;
    // Pass 0 runs without a fault and counts the calls, and each later pass fails one of them.
    // With 5 calls the passes are 0 to 5; the first half of the condition is needed because calls
    // is still 0 at the start.
    for (uint64_t failAt = 0; failAt == 0 || failAt <= calls; ++failAt) {
        FILE* f = openFile(KT("pkg.upk"), "rb");
        ASSERT_NE(f, nullptr);
        UpkInfo info;
        ASSERT_GE(readSummary(&info, f), 0);
        // Planned only after the package is opened and its summary read, so just the calls of
        // decompressPackage are counted and failed.
        setFaultPlan(failAt);
        const int rc = decompressPackage(&info, KT("pkg.upk.decomp"), f, KT(""));
        const bool injected = faultInjected();
        if (failAt == 0) calls = faultCallsSoFar();
        // The injected flag and the call count are read before this starts a new plan, and the
        // plan is cleared before closeFile so that the test's own close cannot fail.
        setFaultPlan(0);
        closeFile(f);
        if (failAt == 0) {
            ASSERT_EQ(rc, 1);
            ASSERT_GT(calls, 4u);
        } else {
            // Shows that the planned call was really reached, so the 0 below comes from that
            // fault.
            EXPECT_TRUE(injected) << failAt;
            EXPECT_EQ(rc, 0) << "call " << failAt << " of " << calls;
        }
    }
}

}  // namespace
