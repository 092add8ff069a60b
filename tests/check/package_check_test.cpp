// The package check on packages made here: every kind of package our builder writes comes
// out clean, and each kind of damage gives its finding (the export it concerns, the numbers
// that place it); a file that is no package, or none at all, is unreadable.
#include <cstring>

#include "check/package_check.h"
#include "kestrune.h"
#include "repack/tool_repack.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

std::vector<uint8_t> bytesOf(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + 7 * i + (i >> 5));
    return out;
}

void putWord(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = uint8_t(value >> (8 * i));
}

uint32_t wordIn(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Names Core, Class, Tex, A, B, C, D; four exports of 600, 900, 300 and 1200 bytes.
PackageSpec fourExports() {
    PackageSpec spec;
    for (const char* n : {"Core", "Class", "Tex", "A", "B", "C", "D"})
        spec.names.push_back(BuiltName{n});
    BuiltImport cls;
    cls.words[2] = 1;
    cls.words[5] = 2;
    spec.imports.push_back(cls);
    const size_t sizes[4] = {600, 900, 300, 1200};
    for (int i = 0; i < 4; ++i) {
        BuiltExport e;
        e.classRef = -1;
        e.objectName = 3 + i;
        e.data = bytesOf(sizes[i], uint8_t(10 * i + 1));
        spec.exports.push_back(e);
    }
    return spec;
}

// Replaces, inside the export table, the serial offset of export `which` by `value` (found
// by its value: the fixtures' offsets are unique words there).
void setSerialOffset(BuiltPackage* p, uint32_t which, uint32_t value) {
    uint32_t offset = p->dataOffset;
    const PackageSpec spec = fourExports();
    for (uint32_t i = 0; i < which; ++i) offset += uint32_t(spec.exports[i].data.size());
    for (size_t at = p->exportOffset; at + 4 <= p->headerEnd; ++at)
        if (wordIn(p->bytes, at) == offset) {
            putWord(&p->bytes, at, value);
            return;
        }
    ADD_FAILURE() << "no serial offset " << offset;
}

CheckReport checkBytes(const std::vector<uint8_t>& bytes, const char* sizeFile = nullptr) {
    EXPECT_TRUE(writeBytes("p.upk", bytes));
    if (sizeFile) {
        EXPECT_TRUE(writeText("p.upk.uncompressed_size", sizeFile));
    }
    CheckReport report;
    checkPackage(k("p.upk").c_str(), &report);
    return report;
}

class PackageCheck : public TempDirTest {};

TEST_F(PackageCheck, WhatOurWriterMakesIsClean) {
    const BuiltPackage plain = buildPackage(fourExports());
    CompressOptions lzo;
    lzo.chunkSize = 1000;
    lzo.engineLayout = true;
    CompressOptions zlib = lzo;
    zlib.compressionFlags = 1;
    zlib.engineLayout = false;
    const std::vector<uint8_t> whole = compressWholeFile(plain.bytes, 2);
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
        const char* sizeFile;
        PackageKindId kind;
    } cases[] = {
        {"uncompressed", plain.bytes, nullptr, kPackageUncompressed},
        {"LZO chunks, engine layout", compressPackage(plain, lzo).bytes, nullptr, kPackageChunks},
        {"zlib chunks", compressPackage(plain, zlib).bytes, nullptr, kPackageChunks},
        {"whole file, no size file", whole, nullptr, kPackageWholeFile},
        {"whole file, right size file", whole,
         nullptr, kPackageWholeFile},
    };
    const std::string size = std::to_string(plain.bytes.size()) + "\n";
    cases[4].sizeFile = size.c_str();
    for (const Case& c : cases) {
        std::remove("p.upk.uncompressed_size");
        const CheckReport r = checkBytes(c.bytes, c.sizeFile);
        EXPECT_EQ(r.status, kCheckClean) << c.why << ": " << r.findings.size();
        EXPECT_EQ(r.kind.kind, c.kind) << c.why;
        EXPECT_EQ(r.exportCount, 4u) << c.why;
        EXPECT_EQ(r.formSize, plain.bytes.size()) << c.why;
    }
    std::remove("p.upk.uncompressed_size");
    for (uint32_t seed = 0; seed < 60; ++seed) {
        const CheckReport r = checkBytes(buildPackage(randomPackageSpec(seed)).bytes);
        EXPECT_EQ(r.status, kCheckClean) << "random package " << seed << ": kind "
                                         << (r.findings.empty() ? 0 : r.findings[0].kind);
    }
}

TEST_F(PackageCheck, DamageOfTheUncompressedFormIsFound) {
    const BuiltPackage plain = buildPackage(fourExports());
    const uint32_t d = plain.dataOffset;
    const uint64_t size = plain.bytes.size();

    // Cut in the third export's data: it and the fourth run past the end.
    std::vector<uint8_t> cut(plain.bytes.begin(), plain.bytes.begin() + d + 1600);
    CheckReport r = checkBytes(cut);
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].kind, kFindExportData);
    EXPECT_EQ(r.findings[0].exportNumber, 3u);
    EXPECT_EQ(r.findings[0].path, "C.Tex");
    EXPECT_EQ(r.findings[0].values[0], d + 1500);
    EXPECT_EQ(r.findings[0].values[1], 300u);
    EXPECT_EQ(r.findings[0].values[2], d + 1600u);
    EXPECT_EQ(r.findings[1].exportNumber, 4u);
    EXPECT_EQ(r.status, kCheckFound);

    // Cut inside the export table: the table runs past the end, nothing of the data is judged.
    // The builder's dependsOffset is the end of the tables: past the end too.
    cut.assign(plain.bytes.begin(), plain.bytes.begin() + plain.exportOffset + 60);
    r = checkBytes(cut);
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].kind, kFindSummaryOffset);
    EXPECT_EQ(r.findings[1].kind, kFindTable);
    EXPECT_EQ(r.findings[1].detail, kTableExports);
    EXPECT_EQ(r.findings[1].values[1], uint64_t(kTableRunsPastEnd));
    // Cut inside the name table: the three tables, each in its own words.
    cut.assign(plain.bytes.begin(), plain.bytes.begin() + plain.nameOffset + 12);
    r = checkBytes(cut);
    ASSERT_EQ(r.findings.size(), 4u);
    EXPECT_EQ(r.findings[1].detail, kTableNames);
    EXPECT_EQ(r.findings[1].values[1], uint64_t(kTableRunsPastEnd));
    EXPECT_EQ(r.findings[2].detail, kTableImports);
    EXPECT_EQ(r.findings[2].values[1], uint64_t(kTableStartsPastEnd));
    EXPECT_EQ(r.findings[3].detail, kTableExports);
    // Cut inside the summary.
    cut.assign(plain.bytes.begin(), plain.bytes.begin() + 40);
    r = checkBytes(cut);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, kFindSummary);

    // Export 2's data on export 1's; export 3's (300 bytes) on the tables.
    BuiltPackage overlap = plain;
    ASSERT_GT(plain.headerEnd - plain.nameOffset, 300u);
    setSerialOffset(&overlap, 1, d + 100);
    setSerialOffset(&overlap, 2, plain.nameOffset);
    r = checkBytes(overlap.bytes);
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].kind, kFindExportOverlap);
    EXPECT_EQ(r.findings[0].exportNumber, 3u);
    EXPECT_EQ(r.findings[0].detail, 1);
    EXPECT_EQ(r.findings[0].values[0], plain.nameOffset);
    EXPECT_EQ(r.findings[0].values[1], plain.headerEnd);
    EXPECT_EQ(r.findings[1].exportNumber, 2u);
    EXPECT_EQ(r.findings[1].detail, 0);
    EXPECT_EQ(r.findings[1].values[0], 1u);

    // dependsOffset past the end (tableBlock word 7; the folder name "None" and its zero).
    std::vector<uint8_t> depends = plain.bytes;
    putWord(&depends, 16 + 5 + 28, uint32_t(size + 1));
    r = checkBytes(depends);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, kFindSummaryOffset);
    EXPECT_EQ(r.findings[0].detail, kOffsetDepends);
    EXPECT_EQ(r.findings[0].values[0], size + 1);
}

TEST_F(PackageCheck, ChunkTablesAndStreamsThatDoNotHoldTogether) {
    const BuiltPackage plain = buildPackage(fourExports());
    CompressOptions options;
    options.chunkSize = 1000;
    options.engineLayout = true;
    const CompressedPackage packed = compressPackage(plain, options);
    ASSERT_GE(packed.chunkCount, 3u);
    const size_t table = plain.summarySize;   // right behind the generation block

    std::vector<uint8_t> cut(packed.bytes.begin(), packed.bytes.end() - 10);
    CheckReport r = checkBytes(cut);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, kFindChunkTable);
    EXPECT_EQ(r.findings[0].detail, kChunkPastEnd);
    EXPECT_EQ(r.findings[0].values[0], packed.chunkCount - 1);
    EXPECT_EQ(r.findings[0].values[2], cut.size());

    cut.assign(packed.bytes.begin(), packed.bytes.begin() + table + 20);
    r = checkBytes(cut);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].detail, kChunkTablePastEnd);
    EXPECT_EQ(r.findings[0].values[0], packed.chunkCount);

    std::vector<uint8_t> gap = packed.bytes;
    putWord(&gap, table + 16, wordIn(gap, table + 16) + 4);   // chunk 2 starts 4 bytes late
    r = checkBytes(gap);
    ASSERT_GE(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].detail, kChunkNotContiguous);
    EXPECT_EQ(r.findings[0].values[0], 1u);

    std::vector<uint8_t> damaged = packed.bytes;
    const uint32_t second = wordIn(damaged, table + 16 + 8);   // chunk 2's compressedOffset
    const uint32_t length = wordIn(damaged, table + 16 + 12);
    ASSERT_GT(length, 30u);
    for (size_t i = second + 24; i < second + length; ++i) damaged[i] ^= 0x5A;
    r = checkBytes(damaged);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, kFindChunkData);
    EXPECT_EQ(r.findings[0].expand.chunk, 1);
}

TEST_F(PackageCheck, SizeFilesBesideTheirPackages) {
    const BuiltPackage plain = buildPackage(fourExports());
    const std::vector<uint8_t> whole = compressWholeFile(plain.bytes, 1);
    CheckReport r = checkBytes(plain.bytes, "1234\n");
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, kFindSizeFile);
    EXPECT_EQ(r.findings[0].detail, kSizeFileNotWholeFile);
    r = checkBytes(whole, "1234\n");
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].detail, kSizeFileWrongSize);
    EXPECT_EQ(r.findings[0].values[0], 1234u);
    EXPECT_EQ(r.findings[0].values[1], plain.bytes.size());
    r = checkBytes(whole, "twelve");
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].detail, kSizeFileUnreadable);
}

// Inline bulk data headers as the engine writes them (offsetInFile the header's own end),
// and the same package with every offset left where it was before 64 bytes were added in
// front of them.
TEST_F(PackageCheck, BulkDataOffsetsThatMissTheirPayloads) {
    PackageSpec spec = fourExports();
    const BuiltPackage before = buildPackage(spec);
    auto header = [](std::vector<uint8_t>* data, size_t at, uint32_t flags, uint32_t size,
                     uint32_t offset) {
        putWord(data, at, flags);
        putWord(data, at + 4, size);
        putWord(data, at + 8, size);
        putWord(data, at + 12, offset);
    };
    const uint32_t second = before.dataOffset + 600;
    for (int shift : {0, 64}) {
        PackageSpec s = spec;
        if (shift) s.exports[0].data.resize(600 + shift, 0xEE);
        // Export 2: two headers, at 40 (flags 0, 100 bytes) and 300 (LZO, 200 bytes, its stream's
        // tag in front);
        // export 3 a header of another file (flag 0x01), never judged.
        header(&s.exports[1].data, 40, 0, 100, second + 56);
        header(&s.exports[1].data, 300, 0x10, 200, second + 316);
        putWord(&s.exports[1].data, 316, 0x9E2A83C1u);   // an LZO payload begins with the tag
        header(&s.exports[2].data, 8, 0x01, 50, 12345);
        const CheckReport r = checkBytes(buildPackage(s).bytes);
        if (!shift) {
            EXPECT_EQ(r.status, kCheckClean);
            EXPECT_EQ(r.bulkHeaders, 2u);
            continue;
        }
        ASSERT_EQ(r.findings.size(), 1u);
        EXPECT_EQ(r.findings[0].kind, kFindBulkOffset);
        EXPECT_EQ(r.findings[0].exportNumber, 2u);
        EXPECT_EQ(r.findings[0].values[0], 2u);
        EXPECT_EQ(r.findings[0].values[1], second + 64 + 40);
        EXPECT_EQ(r.findings[0].values[2], second + 56);
    }
}

// The library's own repack (UPKrepack, as repack --keep-offsets) writes export files
// verbatim: after the first export grows by 64 bytes, every header behind it holds its
// payload's old position.
TEST_F(PackageCheck, AGrownExportRepackedVerbatimLeavesItsFollowersStale) {
    PackageSpec spec = fourExports();
    const BuiltPackage before = buildPackage(spec);
    const uint32_t second = before.dataOffset + 600;
    const uint32_t third = second + 900;
    auto header = [](std::vector<uint8_t>* data, size_t at, uint32_t size, uint32_t end) {
        putWord(data, at, 0);
        putWord(data, at + 4, size);
        putWord(data, at + 8, size);
        putWord(data, at + 12, end);
    };
    header(&spec.exports[1].data, 20, 64, second + 36);
    header(&spec.exports[1].data, 200, 64, second + 216);
    header(&spec.exports[2].data, 0, 32, third + 16);
    ASSERT_TRUE(writeBytes("p.upk", buildPackage(spec).bytes));
    CheckReport r;
    ASSERT_EQ(checkPackage(k("p.upk").c_str(), &r), kCheckClean);
    EXPECT_EQ(r.bulkHeaders, 3u);

    ASSERT_EQ(UPKunpack(dir.join("p.upk").c_str(), dir.path().c_str(), 0, nullptr, 0), 0);
    std::vector<uint8_t> grown = readBytes(dir.join("p/A.Tex"));
    ASSERT_EQ(grown.size(), 600u);
    grown.insert(grown.begin(), 64, 0xEE);
    ASSERT_TRUE(writeBytes(dir.join("p/A.Tex"), grown));
    ASSERT_EQ(UPKrepack(dir.join("p").c_str(), dir.join("grown.upk").c_str(), 0, nullptr), 0);

    ASSERT_EQ(checkPackage(dir.join("grown.upk").c_str(), &r), kCheckFound);
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].kind, kFindBulkOffset);
    EXPECT_EQ(r.findings[0].exportNumber, 2u);
    EXPECT_EQ(r.findings[0].path, "B.Tex");
    EXPECT_EQ(r.findings[0].values[0], 2u);
    EXPECT_EQ(r.findings[0].values[1], second + 64 + 20);
    EXPECT_EQ(r.findings[0].values[2], second + 36);
    EXPECT_EQ(r.findings[1].exportNumber, 3u);
    EXPECT_EQ(r.findings[1].values[0], 1u);
    EXPECT_EQ(r.findings[1].values[1], third + 64);

    // The tool's repack (without --keep-offsets) moves them with their payloads.
    ASSERT_EQ(repackMovingOffsets(dir.join("p").c_str(), dir.join("moved.upk").c_str(), 0,
                                  nullptr), 0);
    EXPECT_EQ(checkPackage(dir.join("moved.upk").c_str(), &r), kCheckClean);
    EXPECT_EQ(r.bulkHeaders, 3u);
}

TEST_F(PackageCheck, WhatCannotBeReadAtAll) {
    CheckReport r;
    EXPECT_EQ(checkPackage(k("missing.upk").c_str(), &r), kCheckUnreadable);
    EXPECT_EQ(r.unreadable, kUnreadableOpen);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(checkBytes({}).unreadable, kUnreadableEmpty);
    EXPECT_EQ(checkBytes(bytesOf(200, 3)).unreadable, kUnreadableNotPackage);
    std::vector<uint8_t> lzx = compressPackage(buildPackage(fourExports()), CompressOptions()).bytes;
    const BuiltPackage plain = buildPackage(fourExports());
    putWord(&lzx, plain.summarySize - 8, 4);   // compressionFlags: LZX
    r = checkBytes(lzx);
    EXPECT_EQ(r.status, kCheckUnreadable);
    EXPECT_EQ(r.unreadable, kUnreadableRefused);
    EXPECT_EQ(r.expand.method, 4u);
}

}  // namespace
