// The names `list` predicts for an unpack: every reason for a fallback, the length limit
// at its edge, and agreement with what UPKunpack really writes for the same package; the
// names of a few exports alone agree with those of the whole plan.
#include "naming/unpack_names.h"

#include <algorithm>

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

// Names without a '.': 0 Core, 1 Class, 2 Bar, 3 Foo, 4 Foo_1, 5 Wood, 6 wood, 7 CON, 8 A,
// 9 B, 10 Mesh, 11 and 12 the Latin-1 letter C-cedilla upper and lower case before "e",
// 13 a long name. Import -1 is the class Bar.
PackageSpec clashSpec() {
    PackageSpec spec;
    for (const char* n : {"Core", "Class", "Bar", "Foo", "Foo_1", "Wood", "wood", "CON", "A", "B",
                          "Mesh", "\xC7" "e", "\xE7" "e"})
        spec.names.push_back(BuiltName{n});
    spec.names.push_back(BuiltName{std::string(60, 'L')});
    BuiltImport bar;
    bar.words[2] = 1;
    bar.words[5] = 2;
    spec.imports = {bar};
    struct E {
        int32_t classRef, outerRef, objectName, number;
    };
    const E exports[] = {
        {-1, 0, 3, 0},     //  1 Foo.Bar
        {-1, 0, 3, 2},     //  2 Foo_1.Bar, from the name number
        {-1, 0, 4, 0},     //  3 Foo_1.Bar again, from the name: taken
        {-1, 0, 6, 0},     //  4 wood.Bar
        {-1, 0, 5, 0},     //  5 Wood.Bar: taken but for letter case
        {0, 0, 8, 0},      //  6 A.Class
        {0, 0, 9, 0},      //  7 B.Class
        {-1, 6, 10, 0},    //  8 A\Mesh.Bar
        {-1, 7, 10, 0},    //  9 B\Mesh.Bar: the same object name elsewhere
        {-1, 0, 7, 0},     // 10 CON.Bar: a device name
        {-1, 0, 11, 0},    // 11 Ce.Bar with the upper-case cedilla
        {-1, 0, 12, 0},    // 12 the lower-case one: taken but for letter case
        {-1, 8, 13, 0},    // 13 B\LLL...L.Bar: too long for the destination below
        {-1, 0, 3, 0},     // 14 Foo.Bar again: taken
        {-1, 6, 10, 1},    // 15 A\Mesh_0.Bar
    };
    for (const E& e : exports) {
        BuiltExport b;
        b.classRef = e.classRef;
        b.outerRef = e.outerRef;
        b.objectName = e.objectName;
        b.nameNumber = e.number;
        b.data = {uint8_t(spec.exports.size() + 1)};
        spec.exports.push_back(b);
    }
    return spec;
}

TEST(PlanSomeExportNames, AgreeWithThePlanOfEveryExport) {
    LoadedPackage p(buildPackage(clashSpec()).bytes);
    ExportNameIndex index;
    ASSERT_TRUE(buildExportNameIndex(&p.info, &index));
    const size_t destination = 190;   // 190 + 1 + 68 = 259 fits; export 13's 69 do not
    std::vector<PlannedName> every;
    planExportNames(&p.info, destination, &every);
    ASSERT_EQ(every.size(), 15u);
    const char* const fallbacks[] = {".3\\3.Bar", ".5\\5.Bar", ".10\\10.Bar", ".12\\12.Bar",
                                     ".13\\13.Bar", ".14\\14.Bar"};
    size_t fallbackCount = 0;
    for (const PlannedName& name : every) fallbackCount += name.fallback ? 1 : 0;
    ASSERT_EQ(fallbackCount, sizeof fallbacks / sizeof fallbacks[0]);
    for (const char* file : fallbacks) {
        EXPECT_TRUE(std::any_of(every.begin(), every.end(),
                                [&](const PlannedName& n) { return u8(n.file) == file; }))
            << file;
    }

    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < every.size(); ++i) all.push_back(i);
    std::vector<std::vector<uint32_t>> subsets = {all, {2, 4, 11, 13}, {8, 14}};
    for (uint32_t i = 0; i < every.size(); ++i) subsets.push_back({i});
    for (const std::vector<uint32_t>& wanted : subsets) {
        std::vector<PlannedName> some;
        planSomeExportNames(&p.info, destination, index, wanted, &some);
        ASSERT_EQ(some.size(), wanted.size());
        for (size_t k = 0; k < wanted.size(); ++k) {
            const PlannedName& whole = every[wanted[k]];
            EXPECT_EQ(u8(some[k].file), u8(whole.file)) << "export " << wanted[k] + 1;
            EXPECT_EQ(std::string(some[k].reason), whole.reason) << "export " << wanted[k] + 1;
            EXPECT_EQ(some[k].fallback, whole.fallback);
            EXPECT_EQ(some[k].natural, whole.natural);
            EXPECT_EQ(some[k].fallbackName, whole.fallbackName);
            EXPECT_EQ(some[k].naturalUsable, whole.naturalUsable);
        }
    }
}

// A name holding '.' or a separator: the last level no longer tells which exports can clash.
TEST(PlanSomeExportNames, NoIndexWhereANameHoldsADotOrASeparator) {
    for (const char* name : {"Q.R", "Q/R", "Q\\R"}) {
        PackageSpec spec = clashSpec();
        spec.names.push_back(BuiltName{name});
        LoadedPackage p(buildPackage(spec).bytes);
        ExportNameIndex index;
        EXPECT_FALSE(buildExportNameIndex(&p.info, &index)) << name;
    }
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
