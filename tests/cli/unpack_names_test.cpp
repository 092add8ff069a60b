// The names `list` predicts for an unpack: every reason for a fallback, the length limit
// at its edge, and agreement with what UPKunpack really writes for the same package.
#include "cli/unpack_names.h"

#include "kestrune.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

namespace fs = std::filesystem;

// Names: 0 Core, 1 Class, 2 Bar, 3 Foo, 4 Foo.Bar, 5 Wood, 6 wood, 7 X, 8 Q.R, 9 Z, 10 R,
// 11 CON, 12 Q. Imports: the classes Bar (-1) and R (-2).
PackageSpec namingSpec() {
    PackageSpec spec;
    for (const char* n :
         {"Core", "Class", "Bar", "Foo", "Foo.Bar", "Wood", "wood", "X", "Q.R", "Z", "R", "CON", "Q"})
        spec.names.push_back(BuiltName{n});
    BuiltImport bar, r;
    bar.words[2] = 1;
    bar.words[5] = 2;
    r.words[2] = 1;
    r.words[5] = 10;
    spec.imports = {bar, r};
    struct E {
        int32_t classRef, outerRef, objectName;
    };
    const E exports[] = {
        {-1, 0, 3},    //  1 Foo.Bar
        {0, 0, 4},     //  2 Foo.Bar.Class (its directory would be Foo.Bar)
        {-1, 2, 7},    //  3 Foo.Bar\X.Bar: a file lies where the directory would be
        {-1, 0, 5},    //  4 Wood.Bar
        {-1, 0, 6},    //  5 wood.Bar: the same but for letter case
        {-1, 0, 5},    //  6 Wood.Bar again
        {0, 0, 8},     //  7 Q.R.Class
        {-1, 7, 9},    //  8 Q.R\Z.Bar makes the directory Q.R
        {-2, 0, 12},   //  9 Q.R (Q of class R): a directory of that name exists
        {-1, 0, 11},   // 10 CON.Bar: a device name
    };
    for (const E& e : exports) {
        BuiltExport b;
        b.classRef = e.classRef;
        b.outerRef = e.outerRef;
        b.objectName = e.objectName;
        b.data = {uint8_t(spec.exports.size() + 1), 0x5A};
        spec.exports.push_back(b);
    }
    return spec;
}

// Loads the tables of built package bytes as the unpack would.
struct LoadedPackage {
    UpkInfo info;
    explicit LoadedPackage(const std::vector<uint8_t>& bytes) {
        TempFile f(bytes);
        EXPECT_GE(readSummary(&info, f.get()), 0);
        EXPECT_GT(readNameTable(f.get(), &info), 0);
        EXPECT_GT(readImportTable(f.get(), &info), 0);
        EXPECT_GT(readExportTable(f.get(), &info), 0);
    }
};

TEST(PlanExportNames, EveryReasonForAFallback) {
    LoadedPackage p(buildPackage(namingSpec()).bytes);
    std::vector<PlannedName> names;
    planExportNames(&p.info, 20, &names);
    ASSERT_EQ(names.size(), 10u);
    struct Expect {
        const char* file;
        const char* reason;
    };
    const Expect expect[] = {
        {"Foo.Bar", ""},
        {"Foo.Bar.Class", ""},
        {".3\\3.Bar", "an earlier export's file lies where its directory would be"},
        {"Wood.Bar", ""},
        {".5\\5.Bar", "an earlier export has the same name but for letter case"},
        {".6\\6.Bar", "an earlier export has the same name"},
        {"Q.R.Class", ""},
        {"Q.R\\Z.Bar", ""},
        {".9\\9.R", "an earlier export's directory has the same name"},
        {".10\\10.Bar", "the export path is not usable as a file name"},
    };
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(u8(names[i].file), expect[i].file) << "export " << i + 1;
        EXPECT_EQ(std::string(names[i].reason), expect[i].reason) << "export " << i + 1;
        EXPECT_EQ(names[i].fallback, expect[i].reason[0] != 0) << "export " << i + 1;
    }
    EXPECT_EQ(u8(names[4].natural), "wood.Bar");
}

TEST(PlanExportNames, LengthLimitCountsDestinationSeparatorAndName) {
    PackageSpec spec;
    spec.names = {BuiltName{"Core"}, BuiltName{std::string(94, 'n')}};
    BuiltExport e;
    e.objectName = 1;   // class reference 0: "nnn...n.Class", 100 characters
    spec.exports = {e};
    BuiltImport im;
    spec.imports = {im};
    LoadedPackage p(buildPackage(spec).bytes);
    std::vector<PlannedName> names;
    planExportNames(&p.info, 158, &names);   // 158 + 1 + 100 = 259: still fits
    ASSERT_EQ(names.size(), 1u);
    EXPECT_FALSE(names[0].fallback);
    planExportNames(&p.info, 159, &names);   // 260: too long
    EXPECT_EQ(u8(names[0].file), ".1\\1.Class");
    EXPECT_EQ(std::string(names[0].reason), "the name would be too long");
}

// Every planned file is what the unpack wrote, with the export's data, and nothing else.
TEST_F(TempDirTest, PlanMatchesWhatTheUnpackWrites) {
    const PackageSpec spec = namingSpec();
    const BuiltPackage built = buildPackage(spec);
    ASSERT_TRUE(writeBytes("Names.upk", built.bytes));
    ASSERT_EQ(UPKunpack(dir.join("Names.upk").c_str(), nullptr, 0, nullptr, 0), 0);

    LoadedPackage p(built.bytes);
    std::vector<PlannedName> names;
    planExportNames(&p.info, textLength(dir.join("Names").c_str()), &names);
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fsPath(std::string("Names"))))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, names.size() + 1);   // and .UPKpkginfo
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string file = "Names\\" + u8(names[i].file);
        EXPECT_EQ(readBytes(file), spec.exports[i].data) << file;
    }
}

}  // namespace
