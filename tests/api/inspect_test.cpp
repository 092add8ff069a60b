// The inspection API on builder-made packages: the records of a diff for each kind of change
// (and through compressed forms), the mod an extract writes, the failures with the name of
// the package at fault; the findings of a check on a damaged package and the report of one
// that cannot be read; and a cancel at every step, which leaves nothing behind.
#include "kestrune/inspect.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "support/test_support.h"
#include "temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// Every record and option struct passed to the library starts here: zeroed, so that unset options
// and unfilled fields are null or 0, and with the size that tells the library how far the caller's
// struct reaches.
template <typename Record>
Record sized() {
    Record r{};
    r.size = sizeof r;
    return r;
}

// Makes a null text comparable and printable; building a std::string straight from a null pointer
// is undefined.
std::string text(const char* utf8) { return utf8 ? utf8 : "(null)"; }

// ---- diff -----------------------------------------------------------------------------------

struct ExportSeen {
    // Counts from 1. A removed export keeps the number it had in the old package.
    uint32_t number;
    std::string change;
    std::string objectPath;
    std::string file;
    std::string oldObjectPath;   // "(null)" unless renamed
    std::string oldFile;
    uint32_t oldSize;
    uint32_t newSize;
    // Lets EXPECT_EQ compare whole vectors, so a missing, extra or reordered record fails as well
    // as a wrong field.
    bool operator==(const ExportSeen& o) const {
        return number == o.number && change == o.change && objectPath == o.objectPath &&
               file == o.file && oldObjectPath == o.oldObjectPath && oldFile == o.oldFile &&
               oldSize == o.oldSize && newSize == o.newSize;
    }
};

// GoogleTest finds this through the namespace of ExportSeen, so it has to stay in the same one;
// without it a failure would print the records as raw bytes.
std::ostream& operator<<(std::ostream& os, const ExportSeen& e) {
    return os << "{" << e.number << " " << e.change << " " << e.objectPath << " " << e.file
              << " was " << e.oldObjectPath << " " << e.oldFile << " " << e.oldSize << " -> "
              << e.newSize << "}";
}

// "field: old -> new" for the summary, "index change: old -> new" for names.
struct DiffSeen {
    // A plain copy of the library's record, so extract_directory is still the library's pointer.
    // The tests read its text before kestrune_diff_free and afterwards compare it only with null.
    kestrune_diff_info info = sized<kestrune_diff_info>();
    std::vector<std::string> header;
    std::vector<std::string> names;
    std::vector<std::string> imports;
    std::vector<ExportSeen> exports;
};

// Serves names and imports alike, for example "5 changed: Rifle -> Rifel". A side without a text
// shows as "(null)".
std::string entryText(const kestrune_diff_entry& e) {
    return std::to_string(e.index) + " " + e.change_name + ": " + text(e.old_text) + " -> " +
           text(e.new_text);
}

// Copies every list of the result into strings, so that the caller can free the result before
// comparing. The info record is read first because its counts bound the four loops.
DiffSeen readDiff(const kestrune_diff_result* d) {
    DiffSeen seen;
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_diff_get(d, &seen.info, &err), KESTRUNE_OK) << err.message;
    for (uint32_t i = 0; i < seen.info.header_count; ++i) {
        kestrune_diff_field f = sized<kestrune_diff_field>();
        EXPECT_EQ(kestrune_diff_header_get(d, i, &f, &err), KESTRUNE_OK) << err.message;
        seen.header.push_back(std::string(f.field) + ": " + f.old_value + " -> " + f.new_value);
    }
    for (uint32_t i = 0; i < seen.info.name_count; ++i) {
        kestrune_diff_entry e = sized<kestrune_diff_entry>();
        EXPECT_EQ(kestrune_diff_name_get(d, i, &e, &err), KESTRUNE_OK) << err.message;
        seen.names.push_back(entryText(e));
    }
    for (uint32_t i = 0; i < seen.info.import_count; ++i) {
        kestrune_diff_entry e = sized<kestrune_diff_entry>();
        EXPECT_EQ(kestrune_diff_import_get(d, i, &e, &err), KESTRUNE_OK) << err.message;
        seen.imports.push_back(entryText(e));
    }
    for (uint32_t i = 0; i < seen.info.export_count; ++i) {
        kestrune_diff_export e = sized<kestrune_diff_export>();
        EXPECT_EQ(kestrune_diff_export_get(d, i, &e, &err), KESTRUNE_OK) << err.message;
        // The values follow the field order of ExportSeen; old_object_path and old_file are null
        // unless the export was renamed, and text() turns that into "(null)".
        seen.exports.push_back({e.number, e.change_name, text(e.object_path), text(e.file),
                                text(e.old_object_path), text(e.old_file), e.old_size,
                                e.new_size});
    }
    return seen;
}

struct DiffCase {
    const char* why;
    // Applied to the spec after the old package has been written from it, so it describes the
    // difference and not a whole package.
    std::function<void(PackageSpec&)> change;   // what NEW changes of OLD
    FixtureKind oldKind;
    FixtureKind newKind;
    bool same;
    // True as long as the header, names and imports agree and no export is added, removed or
    // renamed. Changed data keeps it true, even when an export grows, and so does a pair with no
    // difference at all.
    bool layoutOnly;
    std::vector<std::string> header;   // every field that differs
    std::vector<std::string> names;
    std::vector<std::string> imports;
    std::vector<ExportSeen> exports;
};

// What text() gives for a null pointer; the two must stay the same string.
const char* const kNull = "(null)";

std::vector<DiffCase> diffCases() {
    const FixtureKind plain = FixtureKind::kPlain;
    // Shared by the cases that use touchRifle: the same record must come out whichever way the two
    // packages are stored.
    const ExportSeen rifleData{2, "data", "Weapons.Rifle_D", "Weapons/Rifle_D.Texture2D",
                               kNull, kNull, 9000, 9000};
    // An XOR with a value other than 0 is sure to change the byte, and the size stays 9000. Index
    // 1 is export number 2.
    auto touchRifle = [](PackageSpec& s) { s.exports[1].data[10] ^= 0x55; };
    // The specs count exports from 0 and the records from 1, so exports[2] is export 3. A name
    // number shows as one less: 5 gives Rifle_4. Growing export 3 from 5000 to 5100 bytes gives
    // one record, since exports 4 and 5 only move. Changing name 5 gives a record for the name and
    // one for each export that uses it, 3 and 5, with their sizes unchanged.
    return {
        {"the same package", [](PackageSpec&) {}, plain, plain, true, true, {}, {}, {}, {}},
        {"one export's bytes changed", touchRifle, plain, plain, false, true, {}, {}, {},
         {rifleData}},
        {"one export grown: the later ones move, their data the same",
         [](PackageSpec& s) { s.exports[2].data.resize(5100, 9); }, plain, plain, false, true,
         {}, {}, {}, {{3, "data", "Weapons.Rifle_2", "Weapons/Rifle_2.Texture2D", kNull, kNull,
                       5000, 5100}}},
        {"an export's name number changed",
         [](PackageSpec& s) { s.exports[2].nameNumber = 5; }, plain, plain, false, false, {}, {},
         {}, {{3, "renamed", "Weapons.Rifle_4", "Weapons/Rifle_4.Texture2D", "Weapons.Rifle_2",
               "Weapons/Rifle_2.Texture2D", 5000, 5000}}},
        {"an export added",
         [](PackageSpec& s) { s.exports.push_back({-1, 1, 5, 0, std::vector<uint8_t>(64, 1)}); },
         plain, plain, false, false,
         // One more 72-byte record in the export table: the depends table lies further on.
         {"exportCount: 5 -> 6", "dependsOffset: 676 -> 748", "generationExportCount: 5 -> 6"},
         {}, {},
         {{6, "added", "Weapons.Rifle", "Weapons/Rifle.Texture2D", kNull, kNull, 0, 64}}},
        {"the last export removed", [](PackageSpec& s) { s.exports.pop_back(); }, plain, plain,
         false, false,
         {"exportCount: 5 -> 4", "dependsOffset: 676 -> 604", "generationExportCount: 5 -> 4"},
         {}, {},
         {{5, "removed", "Rifle", "Rifle.Class", kNull, kNull, 0, 0}}},
        {"a summary field", [](PackageSpec& s) { s.packageFlags = 0x8; }, plain, plain, false,
         false, {"packageFlags: 0x0 -> 0x8"}, {}, {}, {}},
        {"a name changed: the exports of that name are renamed",
         [](PackageSpec& s) { s.names[5].text = "Rifel"; }, plain, plain, false, false, {},
         {"5 changed: Rifle -> Rifel"}, {},
         {{3, "renamed", "Weapons.Rifel_2", "Weapons/Rifel_2.Texture2D", "Weapons.Rifle_2",
           "Weapons/Rifle_2.Texture2D", 5000, 5000},
          {5, "renamed", "Rifel", "Rifel.Class", "Rifle", "Rifle.Class", 0, 0}}},
        {"an import's class changed",
         [](PackageSpec& s) { s.imports[0].words[2] = 1; }, plain, plain, false, false, {}, {},
         {"0 changed: Texture2D.Class -> Texture2D.Package"}, {}},
        {"both compressed, with other codecs: read through their uncompressed forms",
         touchRifle, FixtureKind::kLzoChunks, FixtureKind::kZlibChunks, false, true, {}, {}, {},
         {rifleData}},
        {"a whole-file stream against its plain package", [](PackageSpec&) {},
         FixtureKind::kWholeLzo, plain, true, true, {}, {}, {}, {}},
        {"a whole-file stream, changed", touchRifle, plain, FixtureKind::kWholeZlib, false, true,
         {}, {}, {}, {rifleData}},
    };
}

// The parameter is an index into diffCases(), so the test names carry only a number and the trace
// below adds the words. A case inserted in the middle renumbers those after it.
class DiffCases : public TempDirTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DiffCases, RecordsSayWhatChanged) {
    const DiffCase c = diffCases()[GetParam()];
    SCOPED_TRACE(c.why);
    PackageSpec spec = fixtureSpec(805);
    const std::string oldPath = dir.pathU8() + "/Old.upk";
    const std::string newPath = dir.pathU8() + "/New.upk";
    ASSERT_TRUE(writeBytes(oldPath, fixtureBytes(buildPackage(spec), c.oldKind)));
    // The old package is already on disk here; changing the spec any earlier would put the change
    // into both.
    c.change(spec);
    ASSERT_TRUE(writeBytes(newPath, fixtureBytes(buildPackage(spec), c.newKind)));
    // Kept for the whole test, because the last check looks into this folder for expansions of the
    // compressed packages.
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");

    kestrune_diff_result* d = nullptr;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_diff(oldPath.c_str(), newPath.c_str(), nullptr, &d, &err), KESTRUNE_OK)
        << err.message;
    // Everything is copied out before the free on the next line; the checks below work on the
    // copies.
    const DiffSeen seen = readDiff(d);
    kestrune_diff_free(d);
    EXPECT_EQ(seen.info.same, c.same ? 1 : 0);
    EXPECT_EQ(seen.info.layout_only, c.layoutOnly ? 1 : 0);
    // The call was given no options, so nothing may be extracted and there is no folder to name.
    EXPECT_EQ(seen.info.extracted, 0);
    EXPECT_EQ(seen.info.extract_directory, nullptr);
    EXPECT_EQ(seen.header, c.header);
    EXPECT_EQ(seen.names, c.names);
    EXPECT_EQ(seen.imports, c.imports);
    EXPECT_EQ(seen.exports, c.exports);
    EXPECT_TRUE(fs::is_empty(fsPath(dir.pathU8() + "/tmp"))) << "an expansion was left behind";
}

// The end of the range is exclusive: 12 cases give the indexes 0 to 11. Taking the size from
// diffCases() picks up a new case without an edit here.
INSTANTIATE_TEST_SUITE_P(Inspect, DiffCases, ::testing::Range<size_t>(0, diffCases().size()));

// One old package and one new one that differs in two exports and the summary. The first extract
// must write just those changes into a folder that does not exist yet; the second must be refused
// because the folder is now full.
TEST_F(TempDirTest, DiffExtractWritesTheModAsAWhole) {
    PackageSpec spec = fixtureSpec(805);
    const std::string oldPath = dir.pathU8() + "/Old.upk";
    const std::string newPath = dir.pathU8() + "/New.upk";
    ASSERT_TRUE(writeBytes(oldPath, fixtureBytes(buildPackage(spec), FixtureKind::kLzoChunks)));
    spec.exports[1].data[0] ^= 1;
    spec.exports[3].data.resize(100);   // the export under its fallback name
    spec.packageFlags = 0x8;            // the layout differs: the package info file too
    ASSERT_TRUE(writeBytes(newPath, fixtureBytes(buildPackage(spec), FixtureKind::kPlain)));
    // Neither mods nor Rifle exists at this point, so the extract has to create both levels.
    const std::string mod = dir.pathU8() + "/mods/Rifle";
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");

    kestrune_diff_options options = sized<kestrune_diff_options>();
    // Only the pointer is stored, so mod has to outlive both calls that use these options.
    options.extract = mod.c_str();
    kestrune_diff_result* d = nullptr;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_diff(oldPath.c_str(), newPath.c_str(), &options, &d, &err), KESTRUNE_OK)
        << err.message;
    const DiffSeen seen = readDiff(d);
    EXPECT_EQ(seen.info.extracted, 1);
    EXPECT_EQ(text(seen.info.extract_directory), mod);
    // Exports 2 and 4. The other three have the same data in both packages and are not written.
    EXPECT_EQ(seen.info.extract_exports, 2u);
    EXPECT_EQ(seen.info.extract_package_info, 1);
    ASSERT_EQ(seen.exports.size(), 2u);
    // The names an unpack into the mod folder gives.
    EXPECT_EQ(seen.exports[1].file, ".4/4.Texture2D");
    kestrune_diff_free(d);
    // Read after the free: the files on disk do not depend on the result. Their contents must be
    // the new package's data, not the old one's.
    EXPECT_EQ(readBytes(mod + "/Weapons/Rifle_D.Texture2D"), spec.exports[1].data);
    // Export 4 has the same path as export 2, Weapons.Rifle_D, and one file cannot hold both,
    // which is why it lies under its number.
    EXPECT_EQ(readBytes(mod + "/.4/4.Texture2D"), spec.exports[3].data);
    EXPECT_TRUE(fs::exists(fsPath(mod + "/.UPKpkginfo")));
    // The mod must be the only entry in its parent; a folder used for staging would be counted
    // here as a second one.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(fsPath(dir.pathU8() + "/mods"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a staging folder was left beside the mod";

    // A second extract into the now full folder is refused and leaves it as it is.
    ASSERT_EQ(kestrune_diff(oldPath.c_str(), newPath.c_str(), &options, &d, &err),
              KESTRUNE_E_OUTPUT);
    // d still held the pointer freed above, so null here shows that the refused call cleared it.
    EXPECT_EQ(d, nullptr);
    // The path comes twice: first as the item at fault, as in every failure that names one, then
    // inside the message itself.
    EXPECT_EQ(std::string(err.message), mod + ": " + mod + " is not an empty directory");
    EXPECT_EQ(readBytes(mod + "/.4/4.Texture2D"), spec.exports[3].data);
}

// The paths given are all relative, so the call depends on the working directory, which belongs to
// the whole process and has to be put back for the other tests.
TEST_F(TempDirTest, DiffExtractIntoARelativeFolder) {
    PackageSpec spec = fixtureSpec(805);
    ASSERT_TRUE(writeBytes(dir.pathU8() + "/Old.upk", fixtureBytes(buildPackage(spec), FixtureKind::kPlain)));
    spec.exports[1].data[0] ^= 1;
    ASSERT_TRUE(writeBytes(dir.pathU8() + "/New.upk", fixtureBytes(buildPackage(spec), FixtureKind::kPlain)));
    const fs::path before = fs::current_path();
    fs::current_path(fsPath(dir.pathU8()));
    kestrune_diff_options options = sized<kestrune_diff_options>();
    options.extract = "mods";
    kestrune_diff_result* d = nullptr;
    kestrune_error err = freshError();
    // The status is kept and checked only after the directory is restored: a failing ASSERT
    // returns at once and would leave the process in the test's folder.
    const int status = kestrune_diff("Old.upk", "New.upk", &options, &d, &err);
    fs::current_path(before);
    ASSERT_EQ(status, KESTRUNE_OK) << err.message;
    const DiffSeen seen = readDiff(d);
    // The directory has already changed back, so a relative path in the result would now point
    // somewhere else.
    EXPECT_TRUE(fsPath(text(seen.info.extract_directory)).is_absolute());
    kestrune_diff_free(d);
    EXPECT_EQ(readBytes(dir.pathU8() + "/mods/Weapons/Rifle_D.Texture2D"), spec.exports[1].data);
}

TEST_F(TempDirTest, DiffFailuresNameThePackageAtFault) {
    const std::string good = dir.pathU8() + "/Good.upk";
    const std::string missing = dir.pathU8() + "/Missing.upk";
    const std::string other = dir.pathU8() + "/Notes.txt";
    const std::string cut = dir.pathU8() + "/Cut.upk";
    // One sound package serves as the good side of each pair and as the source of the truncated
    // one.
    const BuiltPackage plain = buildPackage(fixtureSpec(805));
    ASSERT_TRUE(writeBytes(good, plain.bytes));
    ASSERT_TRUE(writeBytes(other, std::vector<uint8_t>(64, 'x')));
    // The export table cut off: the summary reads, the tables do not.
    ASSERT_TRUE(writeBytes(cut, std::vector<uint8_t>(plain.bytes.begin(),
                                                     plain.bytes.begin() + plain.exportOffset + 8)));
    struct Case {
        std::string oldPath, newPath;
        int status;
        std::string message;
    };
    // The fault lies in the old package in the first case and in the new one in the others, so a
    // message that always named the same side would fail.
    const Case cases[] = {
        {missing, good, KESTRUNE_E_OPEN, missing + ": cannot open package: No such file or directory"},
        {good, other, KESTRUNE_E_NOT_PACKAGE,
         other + ": not a package: the file does not begin with the package tag"},
        {good, cut, KESTRUNE_E_DAMAGED, cut + ": its tables cannot be read"},
        {good, dir.pathU8(), KESTRUNE_E_OPEN, dir.pathU8() + ": cannot open package: it is a folder"},
    };
    for (const Case& c : cases) {
        // Starts as a pointer that is not null, its own address and never followed, so the null
        // check below proves that the failing call wrote to it.
        kestrune_diff_result* d = reinterpret_cast<kestrune_diff_result*>(&d);
        kestrune_error err = freshError();
        EXPECT_EQ(kestrune_diff(c.oldPath.c_str(), c.newPath.c_str(), nullptr, &d, &err), c.status)
            << c.message;
        EXPECT_EQ(d, nullptr);
        // The code in the error record must agree with the returned status; callers may look at
        // either.
        EXPECT_EQ(err.code, c.status);
        EXPECT_EQ(std::string(err.message), c.message);
    }
    kestrune_error err = freshError();
    kestrune_diff_result* d = nullptr;
    // A missing path and a missing place for the result are both argument errors, reported before
    // any result exists.
    EXPECT_EQ(kestrune_diff(nullptr, good.c_str(), nullptr, &d, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_diff(good.c_str(), good.c_str(), nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    // A package against itself gives an empty result, so even index 0 lies past the end of its
    // exports.
    ASSERT_EQ(kestrune_diff(good.c_str(), good.c_str(), nullptr, &d, &err), KESTRUNE_OK);
    kestrune_diff_export e = sized<kestrune_diff_export>();
    EXPECT_EQ(kestrune_diff_export_get(d, 0, &e, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_STREQ(err.message, "there is no export difference 0: the result has 0");
    kestrune_diff_free(d);
}

// A failure that names a long path gives it whole (the tool prints this message), and a
// caller's older, smaller error record gets it cut at a whole UTF-8 character.
TEST_F(TempDirTest, DiffFailureMessagesKeepLongPathsWhole) {
    std::string missing = dir.pathU8();
    // Each pass adds 101 bytes, a slash and a 100-byte name, so the path ends between 900 and 1000
    // bytes. The names stay below the usual limit of 255 bytes, so the failure is a missing file
    // and not a name that is too long.
    while (missing.size() < 900) {   // folders of 50 U+00C4 (two bytes each)
        missing += "/";
        for (int i = 0; i < 50; ++i) missing += "\xC3\x84";
    }
    missing += ".upk";
    const std::string good = dir.pathU8() + "/Good.upk";
    ASSERT_TRUE(writeBytes(good, buildPackage(fixtureSpec(805)).bytes));
    const std::string expected = missing + ": cannot open package: No such file or directory";

    kestrune_diff_result* d = nullptr;
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_diff(missing.c_str(), good.c_str(), nullptr, &d, &err), KESTRUNE_E_OPEN);
    EXPECT_EQ(std::string(err.message), expected);

    // The record of a caller built with 512 bytes of room; the path's first two-byte
    // character past 510 bytes would be split.
    kestrune_error small = freshError();
    // The struct is really larger, but size is all the library may go by: it must treat message as
    // 512 bytes long, the ending NUL included.
    small.size = offsetof(kestrune_error, message) + 512;
    EXPECT_EQ(kestrune_diff(missing.c_str(), good.c_str(), nullptr, &d, &small), KESTRUNE_E_OPEN);
    const std::string cut(small.message);
    EXPECT_LE(cut.size(), 511u);
    // With the NUL, 512 bytes leave 511 for text. When the 511th byte would be the first half of a
    // two-byte character, that half is dropped too, which leaves 510. Anything shorter would lose
    // a character that fits.
    EXPECT_GE(cut.size(), 510u);
    // The shortened message must be a plain prefix of the full one, with no mark added to show the
    // cut.
    EXPECT_EQ(expected.compare(0, cut.size(), cut), 0);
    // Looks at the first byte left out. A UTF-8 continuation byte has the top bits 10: 0x84 & 0xC0
    // is 0x80, which would mean a split character, while the lead byte 0xC3 gives 0xC0 and passes.
    EXPECT_NE(static_cast<unsigned char>(expected[cut.size()]) & 0xC0, 0x80u)
        << "cut inside a character";
}

// A record of an older, smaller size is filled only as far as it reaches.
TEST_F(TempDirTest, DiffRecordsOfAnOlderSize) {
    PackageSpec spec = fixtureSpec(805);
    const std::string oldPath = dir.pathU8() + "/Old.upk";
    const std::string newPath = dir.pathU8() + "/New.upk";
    ASSERT_TRUE(writeBytes(oldPath, buildPackage(spec).bytes));
    // A rename, because only then does the library have an old path to give; with other changes
    // the untouched fields would prove less.
    spec.exports[2].nameNumber = 5;
    ASSERT_TRUE(writeBytes(newPath, buildPackage(spec).bytes));
    kestrune_diff_result* d = nullptr;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_diff(oldPath.c_str(), newPath.c_str(), nullptr, &d, &err), KESTRUNE_OK);
    kestrune_diff_export e{};
    // The size ends just before old_object_path, so that field and those after it lie beyond what
    // the library may write.
    e.size = offsetof(kestrune_diff_export, old_object_path);
    // Marks in the fields out of reach. A call that ignored the size would replace them with
    // Weapons.Rifle_2 and 5000.
    e.old_object_path = "untouched";
    e.old_size = 77;
    ASSERT_EQ(kestrune_diff_export_get(d, 0, &e, &err), KESTRUNE_OK) << err.message;
    // The fields before the cut are filled as usual, so a smaller record is served and not
    // refused.
    EXPECT_EQ(e.number, 3u);
    EXPECT_STREQ(e.file, "Weapons/Rifle_4.Texture2D");
    EXPECT_STREQ(e.old_object_path, "untouched");
    EXPECT_EQ(e.old_size, 77u);
    kestrune_diff_free(d);
}

// Stops at the n-th call of the callback.
struct StopAt {
    // Counts every call, the one that says stop included, so a run stopped at call n ends with n +
    // 1.
    int calls = 0;
    // Counted from 0: 0 stops at the first call. A value of -1 never matches, which makes the
    // object a pure counter.
    int stopAt = 0;
    // Static and with the library's calling convention, so that it can be passed as a plain
    // function pointer; the object itself travels through context. The progress values are
    // ignored.
    static int KESTRUNE_PACKAGE_CALL call(void* context, uint64_t, uint64_t, const char*) {
        StopAt* s = static_cast<StopAt*>(context);
        // The count is compared before it goes up. With stopAt 2, the calls see 0, 1 and 2, and
        // the third returns 1.
        return s->calls++ == s->stopAt ? 1 : 0;
    }
};

// Both packages are compressed, in different ways, so each needs an expansion, and two exports
// differ, so the cancel can also fall between two written files.
TEST_F(TempDirTest, DiffCancelledAtAnyStepLeavesNothing) {
    PackageSpec spec = fixtureSpec(805);
    const std::string oldPath = dir.pathU8() + "/Old.upk";
    const std::string newPath = dir.pathU8() + "/New.upk";
    ASSERT_TRUE(writeBytes(oldPath, fixtureBytes(buildPackage(spec), FixtureKind::kWholeLzo)));
    spec.exports[1].data[0] ^= 1;
    spec.exports[2].data[0] ^= 1;
    ASSERT_TRUE(writeBytes(newPath, fixtureBytes(buildPackage(spec), FixtureKind::kZlibChunks)));
    const std::string temporaryDir = dir.pathU8() + "/tmp";
    const std::string mods = dir.pathU8() + "/mods";
    TemporaryDirectory temporary(temporaryDir);

    // Count the calls of a run to the end, then stop at each of them in turn.
    StopAt never;
    // This run goes to its end and only counts; its total sets how many steps the loop below
    // tries.
    never.stopAt = -1;
    kestrune_diff_options options = sized<kestrune_diff_options>();
    options.extract = nullptr;
    options.progress = StopAt::call;
    options.progress_context = &never;
    const std::string mod = mods + "/Mod";
    options.extract = mod.c_str();
    kestrune_diff_result* d = nullptr;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_diff(oldPath.c_str(), newPath.c_str(), &options, &d, &err), KESTRUNE_OK)
        << err.message;
    kestrune_diff_free(d);
    // Opening each, the comparison, each of the two files, the move into place.
    ASSERT_EQ(never.calls, 7);
    // The counting run has written its mod. Left in place, it would make the later extracts fail
    // as not empty, and the check that mods does not exist could not hold.
    fs::remove_all(fsPath(mods));

    for (int step = 0; step < never.calls; ++step) {
        SCOPED_TRACE("cancelled at call " + std::to_string(step));
        // A new counter for each step, so its calls start at 0 again; the options are reused and
        // only their context changes.
        StopAt stop;
        stop.stopAt = step;
        options.progress_context = &stop;
        // Not null on purpose, so that the null below must come from the cancelled call.
        d = reinterpret_cast<kestrune_diff_result*>(&d);
        EXPECT_EQ(kestrune_diff(oldPath.c_str(), newPath.c_str(), &options, &d, &err),
                  KESTRUNE_E_CANCELLED);
        EXPECT_EQ(d, nullptr);
        EXPECT_STREQ(err.message, "cancelled");
        // Once the callback has asked to stop, it must not be called again, not even during the
        // clean-up.
        EXPECT_EQ(stop.calls, step + 1) << "asked again after it said stop";
        // Looks at the parent and not only at the mod: the folder did not exist before the call,
        // so a cancel has to take it away again with whatever was staged inside.
        EXPECT_FALSE(fs::exists(fsPath(mods))) << "the mod folder or its staging folder remains";
        EXPECT_TRUE(fs::is_empty(fsPath(temporaryDir))) << "an expansion remains";
    }
}

// ---- check ----------------------------------------------------------------------------------

struct CheckSeen {
    kestrune_check_info info = sized<kestrune_check_info>();   // its texts gone with the report
    std::string message;
    std::vector<std::string> findings;   // "kind kind_name export path | detail | line"
};

// The check itself succeeds for a damaged or unreadable package too; what is wrong is in the
// report. This differs from a diff, which fails with a status. The report is freed here, so the
// texts the tests need are copied first.
CheckSeen checkPath(const std::string& path) {
    CheckSeen seen;
    kestrune_check_report* report = nullptr;
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_check(path.c_str(), nullptr, &report, &err), KESTRUNE_OK) << err.message;
    // An EXPECT does not stop the function, so a failed check has to return here before the report
    // is used.
    if (!report) return seen;
    EXPECT_EQ(kestrune_check_get(report, &seen.info, &err), KESTRUNE_OK);
    seen.message = text(seen.info.message);
    for (uint32_t i = 0; i < seen.info.finding_count; ++i) {
        kestrune_check_finding f = sized<kestrune_check_finding>();
        EXPECT_EQ(kestrune_check_finding_get(report, i, &f, &err), KESTRUNE_OK);
        // Number and name of the kind both go in, so a change of either one fails the comparison.
        seen.findings.push_back(std::to_string(f.kind) + " " + f.kind_name + " " +
                                std::to_string(f.export_number) + " " + text(f.path) + " | " +
                                f.detail + " | " + f.line);
    }
    kestrune_check_free(report);
    return seen;
}

TEST_F(TempDirTest, CheckReportsCleanDamagedAndUnreadable) {
    const BuiltPackage plain = buildPackage(fixtureSpec(805));
    const std::string clean = dir.pathU8() + "/Clean.upk";
    const std::string chunks = dir.pathU8() + "/Chunks.upk";
    const std::string cut = dir.pathU8() + "/Cut.upk";
    ASSERT_TRUE(writeBytes(clean, plain.bytes));
    ASSERT_TRUE(writeBytes(chunks, fixtureBytes(plain, FixtureKind::kLzoChunks)));
    // 100 bytes of export 4's data (12000 bytes, the last that has any) cut off the end.
    const size_t cutSize = plain.bytes.size() - 100;
    ASSERT_TRUE(writeBytes(cut, std::vector<uint8_t>(plain.bytes.begin(),
                                                     plain.bytes.begin() + cutSize)));
    // Export 5 has no data, so export 4's 12000 bytes are the last in the plain package and start
    // that far before its end.
    const uint64_t fourAt = plain.bytes.size() - 12000;
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");

    // The same package stored plain and in compressed chunks must give the same report.
    for (const std::string& path : {clean, chunks}) {
        const CheckSeen seen = checkPath(path);
        EXPECT_EQ(seen.info.status, KESTRUNE_CHECK_CLEAN) << path;
        EXPECT_EQ(seen.info.unreadable_code, KESTRUNE_OK);
        EXPECT_EQ(seen.message, "");
        EXPECT_EQ(seen.info.export_count, 5u);
        // The size of the uncompressed form, so it is the plain package's size for the chunked
        // file too.
        EXPECT_EQ(seen.info.form_size, plain.bytes.size());
        EXPECT_TRUE(seen.findings.empty());
    }

    const CheckSeen damaged = checkPath(cut);
    EXPECT_EQ(damaged.info.status, KESTRUNE_CHECK_FOUND);
    // The size on disk, here the shortened one, and the one that the finding measures the data
    // against.
    EXPECT_EQ(damaged.info.file_size, cutSize);
    // The data would end 100 bytes past the end of the file: they start at the full size less
    // 12000, and the file is the full size less 100.
    const std::string detail = "its data run past the end of the file (at " +
                               std::to_string(fourAt) + ", 12000 bytes, the file has " +
                               std::to_string(cutSize) + " bytes)";
    // A finding's path uses the platform's own separator, while the file names in a diff record
    // have a forward slash.
    const std::string path = std::string("Weapons") + (fs::path::preferred_separator == '\\' ? "\\" : "/") +
                             "Rifle_D.Texture2D";
    ASSERT_EQ(damaged.findings.size(), 1u);
    // The kind's number and name, the export, its path, the detail alone, then the complete line,
    // which repeats the path and detail for printing. The path is the export's own here, not the
    // fallback that an extract gives it.
    EXPECT_EQ(damaged.findings[0], "3 export-data 4 " + path + " | " + detail + " | export 4 (" +
                                       path + "): " + detail);

    struct Unreadable {
        std::string path;
        int code;
        std::string message;
    };
    const std::string other = dir.pathU8() + "/Notes.txt";
    ASSERT_TRUE(writeBytes(other, std::vector<uint8_t>(64, 'x')));
    // The messages stand without the path in front, unlike those of a diff: a check has a single
    // package, so there is no other to tell it from.
    const Unreadable cases[] = {
        {dir.pathU8() + "/Missing.upk", KESTRUNE_E_OPEN,
         "cannot open package: No such file or directory"},
        {other, KESTRUNE_E_NOT_PACKAGE, "not a package: the file does not begin with the package tag"},
    };
    for (const Unreadable& c : cases) {
        const CheckSeen seen = checkPath(c.path);
        EXPECT_EQ(seen.info.status, KESTRUNE_CHECK_UNREADABLE) << c.path;
        EXPECT_EQ(seen.info.unreadable_code, c.code);
        EXPECT_EQ(seen.message, c.message);
        EXPECT_TRUE(seen.findings.empty());
    }
}

// A whole-file stream has to be expanded before it can be checked, so a cancel here could leave an
// expansion in the temporary folder.
TEST_F(TempDirTest, CheckCancelledLeavesNothing) {
    const std::string path = dir.pathU8() + "/Whole.upk";
    ASSERT_TRUE(writeBytes(path, fixtureBytes(buildPackage(fixtureSpec(805)),
                                              FixtureKind::kWholeZlib)));
    const std::string temporaryDir = dir.pathU8() + "/tmp";
    TemporaryDirectory temporary(temporaryDir);
    // Stops at the first call in one pass and at the second in the other.
    for (int step = 0; step < 2; ++step) {
        StopAt stop;
        stop.stopAt = step;
        kestrune_check_options options = sized<kestrune_check_options>();
        options.progress = StopAt::call;
        options.progress_context = &stop;
        // Any address that is not null will do; it is never followed. The null check below then
        // shows that the cancelled call cleared the pointer.
        kestrune_check_report* report = reinterpret_cast<kestrune_check_report*>(&stop);
        kestrune_error err = freshError();
        EXPECT_EQ(kestrune_check(path.c_str(), &options, &report, &err), KESTRUNE_E_CANCELLED);
        EXPECT_EQ(report, nullptr);
        EXPECT_TRUE(fs::is_empty(fsPath(temporaryDir)));
    }
}

}  // namespace
