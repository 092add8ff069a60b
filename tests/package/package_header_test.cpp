// The header writer and the package info file: the package's own bytes up to export 0's data
// with the header over them, serial words per layout, the stored 610 name count, reading and
// writing again, write failures, and a property over random packages.
#include <gtest/gtest.h>

#include "package/package_header.h"
#include "package_fixtures.h"
#include "platform/platform.h"

namespace {

// Compares the written header and info file byte for byte with the built package they come from.
// The info file is the package's own bytes up to export 0's data, with the header written over
// them from the loaded tables. Bytes that no table describes therefore survive, and changes made
// to the tables in memory show up in the output. Tests load a package, sometimes alter an entry,
// write, and read the result back from the temporary directory. The info file always gets the same
// relative name, so each write replaces the one before.
std::vector<uint8_t> leading(const std::vector<uint8_t>& bytes, size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n);
}

class PackageInfoFile : public TempDirTest {
protected:
    // Loads the package and writes its info file; the info file's bytes.
    std::vector<uint8_t> infoFileOf(const BuiltPackage& p) {
        // The writer copies from this open stream, while loadBytes works on a temporary file of
        // its own.
        TempFile f(p.bytes);
        UpkInfo info;
        EXPECT_TRUE(loadBytes(p.bytes, &info).all());
        EXPECT_EQ(writePackageInfoFile(&info, f.get()), 0);
        EXPECT_EQ(packageHeaderEnd(&info), p.headerEnd);
        return readBytes(dir.join(".UPKpkginfo"));
    }
};

TEST_F(PackageInfoFile, HoldsThePackageUpToExportZerosData) {
    struct Case {
        const char* why;
        uint32_t tail, afterNames, afterImports, beforeData;
    };
    // In each case the extra bytes belong to no table, so writing the tables alone would lose
    // them; equality shows that they were copied from the package.
    for (const Case& c : {Case{"no gaps", 0, 0, 0, 0}, Case{"tail", 9, 0, 0, 0},
                          Case{"8 bytes between names and imports", 0, 8, 0, 0},
                          Case{"gap before the exports", 0, 0, 5, 0},
                          Case{"bytes between the export table and the data", 0, 0, 0, 12}}) {
        // The fixed seed gives the same package every time, so the gaps are all that differs.
        PackageSpec spec = randomPackageSpec(11, 5);
        spec.tailBytes = c.tail;
        spec.gapAfterNames = c.afterNames;
        spec.gapAfterImports = c.afterImports;
        spec.gapBeforeData = c.beforeData;
        const BuiltPackage p = buildPackage(spec);
        EXPECT_EQ(infoFileOf(p), leading(p.bytes, p.dataOffset)) << c.why;
    }
}

TEST_F(PackageInfoFile, ExportZeroWhoseDataComeLastTakesTheOtherDataAlong) {
    PackageSpec spec = plainSpec(3, 2);
    spec.exports[0].data = {1, 2, 3};
    spec.exports[1].data = {4, 5};
    // Export 1's data now come first and export 0's last.
    spec.exportDataBackToBack = false;
    const BuiltPackage p = buildPackage(spec);
    // Confirms the layout the test depends on: export 1's 2 bytes stand between the header and
    // export 0's data.
    ASSERT_EQ(p.dataOffset, p.headerEnd + 2);
    EXPECT_EQ(infoFileOf(p), leading(p.bytes, p.headerEnd + 2));
}

TEST_F(PackageInfoFile, OffsetsPastThePackageAreClamped) {
    PackageSpec spec = plainSpec(3, 1);
    spec.exports[0].data = {9, 9};
    BuiltPackage p = buildPackage(spec);
    UpkInfo info;
    ASSERT_TRUE(loadBytes(p.bytes, &info).all());
    // Only the loaded entry changes. The copy would now run far past the package and has to stop
    // at its last byte.
    info.exportTable[0].serialOffset = 0x7FFFFFF0;   // far past the end
    TempFile f(p.bytes);
    ASSERT_EQ(writePackageInfoFile(&info, f.get()), 0);
    std::vector<uint8_t> expected = p.bytes;   // every byte of the package, header rewritten
    // In version 805 the serial offset is word 10, at byte 40 of the record, and the writer stores
    // the entry's value there.
    putU32(expected, p.exportOffset + 40, 0x7FFFFFF0);
    EXPECT_EQ(readBytes(dir.join(".UPKpkginfo")), expected);
}

TEST_F(PackageInfoFile, NoExportsCopiesUpToTheHeaderEnd) {
    const BuiltPackage p = buildPackage(plainSpec(3, 0));
    TempFile f(p.bytes);
    UpkInfo info;
    // The readers are called singly because loadBytes(...).all() is false for a package without
    // exports, the export reader giving -1 for a count of 0.
    readSummary(&info, f.get());
    readNameTable(f.get(), &info);
    readImportTable(f.get(), &info);
    EXPECT_EQ(packageHeaderEnd(&info), p.headerEnd);
    ASSERT_EQ(writePackageInfoFile(&info, f.get()), 0);
    EXPECT_EQ(readBytes(dir.join(".UPKpkginfo")), leading(p.bytes, p.headerEnd));
}

TEST_F(PackageInfoFile, FailuresAreReported) {
    const BuiltPackage p = buildPackage(plainSpec(3, 1));
    TempFile f(p.bytes);
    UpkInfo info;
    ASSERT_TRUE(loadBytes(p.bytes, &info).all());
    ASSERT_TRUE(makeDirectories(".UPKpkginfo"));   // the name is taken by a directory
    EXPECT_EQ(writePackageInfoFile(&info, f.get()), -1);
    // The directory has to go, or the open would fail in every round below and hide the injected
    // faults.
    std::filesystem::remove(fsPath(std::string(".UPKpkginfo")));
    // Each file call in turn fails: the open, the copy's read and write, every write of the
    // header, the close.
    for (uint64_t failAt = 1;; ++failAt) {
        setFaultPlan(failAt);
        const int rc = writePackageInfoFile(&info, f.get());
        const bool injected = faultInjected();
        // Switched off before the result is read back, so that the test's own file calls cannot be
        // the ones to fail.
        setFaultPlan(0);
        if (!injected) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(readBytes(dir.join(".UPKpkginfo")), leading(p.bytes, p.dataOffset));
            // At least eight calls must have failed before the first clean run; otherwise the loop
            // could end early without having reached the header writes.
            EXPECT_GT(failAt, 8u);
            break;
        }
        EXPECT_EQ(rc, -1) << failAt;
    }
}

TEST_F(PackageInfoFile, RandomPackagesComeBackByteForByte) {
    for (uint32_t seed = 0; seed < 300; ++seed) {
        const BuiltPackage p = buildPackage(randomPackageSpec(seed, 12));
        const std::vector<uint8_t> first = infoFileOf(p);
        ASSERT_EQ(first, leading(p.bytes, p.dataOffset)) << seed;
        // The info file read back as a package gives the same info file again.
        TempFile infoFile(first);
        // The info file stops where export 0's data would begin, yet all the tables lie before
        // that point, so it loads like a package.
        UpkInfo again;
        ASSERT_TRUE(loadBytes(first, &again).all()) << seed;
        ASSERT_EQ(writePackageInfoFile(&again, infoFile.get()), 0);
        ASSERT_EQ(readBytes(dir.join(".UPKpkginfo")), first) << seed;
    }
}

struct SerialCase {
    uint16_t version;
    size_t sizeWord;
    size_t recordSize;   // of export 0, whose count words are 0
};

class SerialWords : public TempDirTest, public ::testing::WithParamInterface<SerialCase> {};

// Alters the size and offset of one loaded entry and checks that exactly those two words change in
// the written header. The raw words still hold the old values at that point, so the writer has to
// carry the entry's fields into them.
TEST_P(SerialWords, CarryTheEntrysSizeAndOffset) {
    const SerialCase& c = GetParam();
    const BuiltPackage p = buildPackage(plainSpec(3, 2, c.version));
    UpkInfo info;
    ASSERT_TRUE(loadBytes(p.bytes, &info).all());
    info.exportTable[1].serialSize = 0x123;
    info.exportTable[1].serialOffset = 0x456;
    FILE* out = openFile(KT("header"), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(writePackageHeader(out, &info), 0);
    // Closing flushes the buffered bytes, which the read below depends on.
    closeFile(out);
    const std::vector<uint8_t> written = readBytes(dir.join("header"));
    ASSERT_EQ(written.size(), p.headerEnd);
    // Export 1 starts one whole record further on, extra words included.
    const size_t record1 = p.exportOffset + c.recordSize;
    EXPECT_EQ(u32At(written, record1 + 4 * c.sizeWord), 0x123u) << c.version;
    EXPECT_EQ(u32At(written, record1 + 4 * c.sizeWord + 4), 0x456u) << c.version;
    // The writer also updates the raw words in memory, keeping them in step with the entry.
    EXPECT_EQ(uint32_t(info.exportTable[1].rawWords[c.sizeWord]), 0x123u);
    // Everything else as the package holds it.
    std::vector<uint8_t> expected = leading(p.bytes, p.headerEnd);
    putU32(expected, record1 + 4 * c.sizeWord, 0x123);
    putU32(expected, record1 + 4 * c.sizeWord + 4, 0x456);
    EXPECT_EQ(written, expected);
}

// Export 0 has 52 fixed bytes and 5 extra words in versions 805 and 536, making 72, but 4 extra
// words in 806, making 68.
INSTANTIATE_TEST_SUITE_P(PackageHeader, SerialWords,
                         ::testing::Values(SerialCase{805, 9, 72}, SerialCase{806, 8, 68},
                                           SerialCase{536, 8, 72}));

class PackageHeader : public TempDirTest {};

TEST_F(PackageHeader, StoredNameCountAndTrueNumberOfNames) {
    PackageSpec spec = plainSpec(5, 2, 610);
    spec.packageFlags = 0x80000;
    const BuiltPackage p = buildPackage(spec);
    UpkInfo info;
    ASSERT_TRUE(loadBytes(p.bytes, &info).all());
    // The reader has already taken nameOffset off the stored count. The writer must add it again,
    // or the next read would subtract it from a plain 5.
    ASSERT_EQ(info.nameCount, 5u);
    FILE* out = openFile(KT("header"), "wb");
    ASSERT_EQ(writePackageHeader(out, &info), 0);
    closeFile(out);
    const std::vector<uint8_t> written = readBytes(dir.join("header"));
    EXPECT_EQ(u32At(written, 16 + 5 + 4), 5 + p.nameOffset);
    EXPECT_EQ(written, leading(p.bytes, p.headerEnd));
}

TEST_F(PackageHeader, PiecesGoToTheirOffsetsAndLaterOnesWin) {
    const BuiltPackage p = buildPackage(plainSpec(3, 1));
    UpkInfo info;
    ASSERT_TRUE(loadBytes(p.bytes, &info).all());
    // The import table moved 8 bytes past the names' end, the export table over the imports.
    info.importOffset += 8;
    // One word into the import record, so that import word 0 stays visible and everything behind
    // it is overwritten.
    info.exportOffset = info.importOffset + 4;
    FILE* out = openFile(KT("header"), "wb");
    ASSERT_EQ(writePackageHeader(out, &info), 0);
    closeFile(out);
    const std::vector<uint8_t> w = readBytes(dir.join("header"));
    // The single export record, 52 fixed bytes and 5 extra words, is now the last thing in the
    // header.
    ASSERT_EQ(w.size(), info.exportOffset + 72u);
    EXPECT_EQ(packageHeaderEnd(&info), info.exportOffset + 72u);
    // Nothing is written between the old and the new import offset, and that gap must read as
    // zeros.
    for (uint32_t i = p.importOffset; i < info.importOffset; ++i) EXPECT_EQ(w[i], 0) << i;
    EXPECT_EQ(u32At(w, info.importOffset), 0u);          // import word 0
    EXPECT_EQ(u32At(w, info.exportOffset), 0u);          // export classRef 0 over word 1
    // The builder's pattern for raw word 1 of export 0; it stands where import word 2 would have
    // been, so the exports were written after the imports.
    EXPECT_EQ(u32At(w, info.exportOffset + 4), 0x70000001u);
}

}  // namespace
