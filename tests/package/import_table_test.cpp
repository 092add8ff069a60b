// Import table: the seven words as stored, tables that do not fit, and the object-name
// lookup at the edges of both tables.
#include <gtest/gtest.h>

#include "package/import_table.h"
#include "package_fixtures.h"

namespace {

// Exercises the import reader and the name lookup that joins two tables: an import index selects a
// record, and that record's word 5 selects a name. The spec made here gives one import a valid
// name and two imports an index just outside either end of the name table. Names have to be loaded
// before a lookup can succeed. Damaged tables must be refused with -1, after which lookups give
// null.
PackageSpec importSpec() {
    PackageSpec spec = plainSpec(3, 1);   // names N0, N1, N2
    BuiltImport a, b, c;
    a.words[5] = 2;
    b.words[5] = 3;            // objectName == nameCount
    c.words[5] = -1;           // a negative name index
    // Word w becomes -100 - w, so a swapped or shifted word shows; word 5 keeps its valid name
    // index.
    for (int w = 0; w < 7; ++w) a.words[w] = w == 5 ? 2 : -100 - w;
    spec.imports = {a, b, c};
    return spec;
}

TEST(ImportTable, HoldsTheWordsAndNamesOnlyInsideBothTables) {
    const BuiltPackage p = buildPackage(importSpec());
    TempFile f(p.bytes);
    UpkInfo info;
    readSummary(&info, f.get());
    ASSERT_EQ(readNameTable(f.get(), &info), 3);
    ASSERT_EQ(readImportTable(f.get(), &info), 3);
    // Without a gap the exports begin where the imports end.
    EXPECT_EQ(tellFile(f.get()), int64_t(p.exportOffset));
    EXPECT_EQ(info.importTable[0].words[0], -100);
    EXPECT_EQ(info.importTable[0].words[6], -106);
    EXPECT_STREQ(importObjectName(&info, 0), "N2");
    EXPECT_EQ(importObjectName(&info, 1), nullptr) << "objectName equal to nameCount";
    EXPECT_EQ(importObjectName(&info, 2), nullptr) << "negative objectName";
    for (int32_t bad : {3, -1, INT32_MIN}) EXPECT_EQ(importObjectName(&info, bad), nullptr) << bad;
}

TEST(ImportTable, TablesThatDoNotFitAreRefused) {
    const BuiltPackage p = buildPackage(importSpec());
    // Word 5 of the table block, behind the 16-byte head and the 5-byte folder name; importOffset
    // is the next word.
    const size_t countAt = 16 + 5 + 20;
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Three records of 28 bytes, less the last byte.
    std::vector<uint8_t> cut(p.bytes.begin(), p.bytes.begin() + p.importOffset + 3 * 28 - 1);
    cases.push_back({"cut in the last record", cut});
    std::vector<uint8_t> zero = p.bytes;
    putU32(zero, countAt, 0);
    cases.push_back({"count 0", zero});
    std::vector<uint8_t> wraps = p.bytes;
    // 153391696 x 28 is 2^32 + 192, so a 32-bit product would claim just 192 bytes.
    putU32(wraps, countAt, 0x09249250);   // x 28 passes 2^32
    cases.push_back({"count x 28 beyond the file", wraps});
    std::vector<uint8_t> far = p.bytes;
    putU32(far, countAt + 4, 0xFFFFFF00u);   // importOffset past the end
    cases.push_back({"offset past the end", far});
    for (const Case& c : cases) {
        TempFile f(c.bytes);
        UpkInfo info;
        readSummary(&info, f.get());
        EXPECT_EQ(readImportTable(f.get(), &info), -1) << c.why;
        EXPECT_EQ(info.importTable, nullptr) << c.why;
        EXPECT_EQ(importObjectName(&info, 0), nullptr) << c.why;
    }
}

}  // namespace
