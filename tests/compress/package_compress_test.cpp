// Package compression end to end in the library: for each method, level and form the output
// expands (by the reference expansion, and for LZO chunks by the unpack's own decompression)
// to the input byte for byte, is the same bytes with one thread and with several, and is
// laid out as the engine lays it out. Inputs it cannot compress faithfully are refused.
#include <cstdio>
#include <vector>

#include "compress/package_compress.h"
#include "decompress/package_decompress.h"
#include "decompress/package_expand.h"
#include "package/summary.h"
#include "package/title_layout.h"
#include "reference_expand.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

// A package with many small exports, one above 1 MiB and a gap before the data.
BuiltPackage mixedPackage() {
    PackageSpec spec = randomPackageSpec(11, 60);
    spec.gapBeforeData = 77;
    uint32_t state = 5;
    for (size_t i = 0; i < spec.exports.size(); ++i) {
        std::vector<uint8_t>& data = spec.exports[i].data;
        const size_t size = i == 7 ? (3u << 19) : i % 9 == 0 ? 150000 : 20000 + 911 * i;
        data.resize(size);
        for (size_t j = 0; j < size; ++j) {
            state = state * 1103515245u + 12345u;
            data[j] = (j / 64) % 3 == 0 ? uint8_t(state >> 16) : uint8_t(j / 7);
        }
    }
    return buildPackage(spec);
}

std::vector<uint8_t> compressBytes(const std::vector<uint8_t>& package,
                                   const CompressSettings& settings,
                                   PackageCompressStatus* status,
                                   PackageCompressResult* result) {
    // The output in the test's own directory (tmpfile() has no place it may write under
    // Wine).
    TempFile in(package);
    FILE* out = std::fopen("compressed.out", "w+b");
    EXPECT_NE(out, nullptr);
    if (!out) return {};
    *status = compressPackageFile(in.get(), out, settings, result);
    std::vector<uint8_t> bytes;
    std::fseek(out, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(out)));
    std::rewind(out);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
    }
    std::fclose(out);
    return bytes;
}

struct FormCase {
    const char* why;
    CodecMethod method;
    CompressLevel level;
    bool wholeFile;
};

class CompressPackage : public ::testing::TestWithParam<FormCase> {
protected:
    TempDir dir;
};

TEST_P(CompressPackage, ExpandsToTheInputWithAnyThreadCount) {
    const FormCase& c = GetParam();
    const BuiltPackage built = mixedPackage();
    CompressSettings settings;
    settings.method = c.method;
    settings.level = c.level;
    settings.wholeFile = c.wholeFile;

    PackageCompressStatus status;
    PackageCompressResult result;
    settings.threads = 1;
    const std::vector<uint8_t> one = compressBytes(built.bytes, settings, &status, &result);
    ASSERT_EQ(status, kPackageCompressed) << c.why;
    EXPECT_EQ(result.compressedSize, one.size());
    EXPECT_LT(one.size(), built.bytes.size()) << c.why;
    for (int threads : {3, 8}) {
        settings.threads = threads;
        PackageCompressResult other;
        EXPECT_EQ(compressBytes(built.bytes, settings, &status, &other), one)
            << c.why << " with " << threads << " threads";
    }

    std::vector<uint8_t> expanded;
    if (c.wholeFile) {
        ASSERT_EQ(expandStream(one, 0, one.size(), c.method, &expanded), "") << c.why;
        EXPECT_EQ(result.chunkCount, 0u);
    } else {
        const uint32_t flagsAt = 16 + wordAt(built.bytes, 12);
        std::vector<uint32_t> chunkSizes;
        ASSERT_EQ(expandChunks(one, flagsAt, built.summarySize, &expanded, &chunkSizes), "")
            << c.why;
        EXPECT_EQ(wordAt(one, built.summarySize - 8), uint32_t(c.method));
        EXPECT_EQ(chunkSizes.size(), result.chunkCount);
        // Chunks of about 1 MiB; the one above it is the large export's alone.
        size_t large = 0;
        for (uint32_t size : chunkSizes) large += size > (1u << 20);
        EXPECT_EQ(large, 1u);
        EXPECT_GE(chunkSizes.size(), 3u);
    }
    EXPECT_TRUE(expanded == built.bytes) << c.why << ": the expansion differs";
}

INSTANTIATE_TEST_SUITE_P(Compress, CompressPackage, ::testing::Values(
    FormCase{"LZO chunks, best", kCodecLzo, kLevelBest, false},
    FormCase{"LZO chunks, fast", kCodecLzo, kLevelFast, false},
    FormCase{"zlib chunks, best", kCodecZlib, kLevelBest, false},
    FormCase{"zlib chunks, fast", kCodecZlib, kLevelFast, false},
    FormCase{"whole file, LZO", kCodecLzo, kLevelBest, true},
    FormCase{"whole file, zlib", kCodecZlib, kLevelFast, true}));

TEST_F(TempDirTest, LzoChunksExpandThroughTheUnpacksDecompression) {
    const BuiltPackage built = mixedPackage();
    CompressSettings settings;
    settings.threads = 2;
    settings.level = kLevelFast;
    PackageCompressStatus status;
    PackageCompressResult result;
    const std::vector<uint8_t> compressed = compressBytes(built.bytes, settings, &status, &result);
    ASSERT_EQ(status, kPackageCompressed);
    TempFile in(compressed);
    UpkInfo info;
    ASSERT_GE(readSummary(&info, in.get()), 0);
    ASSERT_TRUE(isCompressedPackage(&info));
    const KString copy = dir.join("copy.upk");
    const KString work = dir.path() + KT("/");
    ASSERT_EQ(decompressPackage(&info, copy.c_str(), in.get(), work.c_str()), 1);
    EXPECT_TRUE(readBytes(copy) == built.bytes);
}

TEST_F(TempDirTest, InputsWhoseCompressedFormWouldNotExpandToThemAreRefused) {
    const BuiltPackage built = buildPackage(randomPackageSpec(3, 10));
    std::vector<uint8_t> flagged = built.bytes;
    flagged[16 + wordAt(built.bytes, 12) + 3] |= 0x02;   // bit 0x02000000 of packageFlags
    std::vector<uint8_t> words = built.bytes;
    putWord(words, built.summarySize - 8, 1);             // compressionFlags, no chunks
    std::vector<uint8_t> likeWholeFile = built.bytes;
    putWord(likeWholeFile, 4, 0x20000);                   // fileVersion 0, licenseeVersion 2
    // Incompressible data and a dependsOffset past the end: a reader would copy the larger
    // compressed bytes behind the chunk table into the expansion, past the package's end.
    std::vector<uint8_t> farDepends = built.bytes;
    putWord(farDepends, 16 + wordAt(built.bytes, 12) + 12, 0);           // no exports,
    putWord(farDepends, built.summarySize - 28, 0);                      // in both places
    putWord(farDepends, 16 + wordAt(built.bytes, 12) + 28, 0x7FFFFFFF);  // dependsOffset
    uint32_t noise = 1;
    for (size_t i = built.summarySize; i < farDepends.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        farDepends[i] = uint8_t(noise >> 16);
    }
    std::vector<uint8_t> notPackage = built.bytes;
    notPackage[0] = 0;
    struct Refusal {
        const char* why;
        std::vector<uint8_t> bytes;
        PackageCompressStatus expect;
    } cases[] = {
        {"compressed flag set", flagged, kPackageAlreadyCompressed},
        {"compression words without chunks", words, kPackageAlreadyCompressed},
        {"no tag", notPackage, kPackageNotPackage},
        {"versions that read as a block size", likeWholeFile, kPackageLikeWholeFile},
        {"dependsOffset past the end", farDepends, kPackageExpandsOtherwise},
        {"cut inside the summary", std::vector<uint8_t>(built.bytes.begin(),
                                                        built.bytes.begin() + 40),
         kPackageNotPackage},
        {"cut inside the export table",
         std::vector<uint8_t>(built.bytes.begin(), built.bytes.begin() + built.exportOffset + 30),
         kPackageBadExportTable},
    };
    for (const Refusal& r : cases) {
        CompressSettings settings;
        PackageCompressStatus status;
        PackageCompressResult result;
        compressBytes(r.bytes, settings, &status, &result);
        EXPECT_EQ(status, r.expect) << r.why;
    }
}

// Packages in other titles' layouts: compressed in the title's codec, the output has the
// title's own summary (packageFlags, codec and chunk count where the title keeps them), the
// chunk table behind chunkCount and the summary's tail in the clear behind it, as the
// title's own writer lays it out; it expands to the package byte for byte, by the reference
// expansion and by the library's.
TEST_F(TempDirTest, TitlePackagesCompressInTheirTitlesLayout) {
    size_t tried = 0;
    for (const TitleFixture& fixture : titleFixtures()) {
        const uint32_t codec =
            titleLayoutForVersions(fixture.spec.fileVersion, fixture.spec.licenseeVersion)->codec;
        if (fixture.refused || (codec != 1 && codec != 2)) continue;
        const std::string why = fixture.row + ", " + fixture.why;
        // Exports large enough for several chunks of whole exports.
        PackageSpec spec = fixture.spec;
        for (size_t i = 0; i < spec.exports.size(); ++i) {
            std::vector<uint8_t>& data = spec.exports[i].data;
            for (size_t k = data.size(); k < 450000 + 1000 * i; ++k)
                data.push_back(uint8_t(k % 251 < 120 ? k / 97 : k * 7));
        }
        const BuiltPackage plain = buildTitlePackage(spec, fixture.title);
        const CompressedPackage theirs = compressTitlePackage(plain, codec, 1u << 20);
        CompressSettings settings;
        settings.method = CodecMethod(codec);
        settings.level = kLevelFast;
        settings.threads = 2;
        PackageCompressStatus status;
        PackageCompressResult result;
        const std::vector<uint8_t> ours = compressBytes(plain.bytes, settings, &status, &result);
        ASSERT_EQ(status, kPackageCompressed) << why;
        ASSERT_GE(result.chunkCount, 2u) << why;

        const uint32_t tableAt = plain.summarySize;
        const uint32_t flagsAt = 16 + uint32_t(fixture.title.wideFolderName
                                                   ? 2 * (0u - wordAt(plain.bytes, 12))
                                                   : wordAt(plain.bytes, 12));
        // The summary as the title's writer gives it, but for the chunk count.
        std::vector<uint8_t> head(ours.begin(), ours.begin() + tableAt);
        putWord(head, tableAt - 4, wordAt(theirs.bytes, tableAt - 4));
        EXPECT_TRUE(std::equal(head.begin(), head.end(), theirs.bytes.begin())) << why;
        EXPECT_EQ(wordAt(ours, tableAt - 8), codec) << why;
        EXPECT_EQ(wordAt(ours, tableAt - 4), result.chunkCount) << why;
        // The tail in the clear behind the chunk table, the first chunk at the name table.
        const uint32_t tail = plain.nameOffset - tableAt;
        ASSERT_GT(tail, 0u) << why;
        const uint32_t tableEnd = tableAt + 16 * result.chunkCount;
        EXPECT_TRUE(std::equal(plain.bytes.begin() + tableAt, plain.bytes.begin() + plain.nameOffset,
                               ours.begin() + tableEnd))
            << why;
        EXPECT_EQ(wordAt(ours, tableAt), plain.nameOffset) << why;
        EXPECT_EQ(wordAt(ours, tableAt + 8), tableEnd + tail) << why;

        std::vector<uint8_t> expanded;
        std::vector<uint32_t> chunkSizes;
        ASSERT_EQ(expandChunksWithTail(ours, flagsAt, tableAt, &expanded, &chunkSizes), "") << why;
        EXPECT_TRUE(expanded == plain.bytes) << why;
        ASSERT_TRUE(writeBytes("ours.upk", ours));
        PackageKind kind;
        ExpandError error;
        ASSERT_EQ(expandPackageToFile(KT("ours.upk"), KT("back.upk"), &kind, &error), kExpandWritten)
            << why;
        EXPECT_TRUE(readBytes("back.upk") == plain.bytes) << why;
        removeFile(KT("back.upk"));
        ++tried;
    }
    EXPECT_GE(tried, 5u);
}

// The title's tail must reach the expansion: a dependsOffset that stops the reader's copy
// of the header bytes before the tail's end is refused.
TEST_F(TempDirTest, TitlePackageWhoseTailAReaderWouldNotCopyIsRefused) {
    for (const TitleFixture& fixture : titleFixtures()) {
        if (fixture.row != "684/194" || fixture.method == 0) continue;
        BuiltPackage plain = buildTitlePackage(fixture.spec, fixture.title);
        const uint32_t flagsAt = 16 + 2 * (0u - wordAt(plain.bytes, 12));
        putWord(plain.bytes, flagsAt + 4 + 28, plain.summarySize + 16);   // dependsOffset
        CompressSettings settings;
        PackageCompressStatus status;
        PackageCompressResult result;
        compressBytes(plain.bytes, settings, &status, &result);
        EXPECT_EQ(status, kPackageExpandsOtherwise);
    }
}

}  // namespace
