// What users rely on: UPKunpack then UPKrepack gives back the package byte for byte, and an
// edited export comes back with only its bytes, its size and the later offsets changed.
#include "repack/repack_fixture.h"

namespace {

// Builds packages from specs, unpacks them into u\pkg, repacks that directory into re.upk and
// compares the result with the built bytes. The hand-made cases start from basicSpec; a second
// test makes the same trip with specs generated from a seed, and a third edits one unpacked file
// and compares with bytes patched by hand. The steps depend on each other: u is made before the
// unpack, and the repack takes the directory the unpack filled.
BuiltExport exportOf(int32_t objectName, std::vector<uint8_t> data, int32_t classRef = -1,
                     int32_t outerRef = 0, int32_t nameNumber = 0) {
    BuiltExport e;
    e.objectName = objectName;
    e.classRef = classRef;
    e.outerRef = outerRef;
    e.nameNumber = nameNumber;
    e.data = std::move(data);
    return e;
}

// Names 0 Core, 1 Texture2D (the import's class names), then the objects' names.
PackageSpec basicSpec(uint16_t fileVersion) {
    PackageSpec spec;
    spec.fileVersion = fileVersion;
    spec.names = {{"Core"}, {"Texture2D"}, {"Env"}, {"Materials"}, {"Wood", false}};
    BuiltImport texture;
    texture.words[2] = 0;   // className Core
    texture.words[5] = 1;   // objectName Texture2D
    spec.imports = {texture};
    // Class -1 refers to import 0, so Env and Materials become Texture2D files, while class 0
    // gives Wood the extension Class.
    spec.exports = {exportOf(2, pattern(33, 1)), exportOf(3, pattern(70, 2)),
                    exportOf(4, pattern(1, 3), 0)};
    return spec;
}

struct RoundTripCase {
    const char* why;
    PackageSpec spec;
    std::vector<std::string> unpacked = {};   // files the unpack must have written for it
};

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    cases.push_back({"layout A", basicSpec(805)});

    PackageSpec b = basicSpec(806);
    b.exports[0].countWord = 3;
    cases.push_back({"layout B, records of different lengths", b});
    b.fileVersion = 537;
    cases.push_back({"layout B at 537", b});

    PackageSpec c = basicSpec(536);
    c.exports[0].countWord = 2;
    c.exports[1].countWord12 = 3;
    cases.push_back({"layout C, both kinds of extra words", c});

    PackageSpec gaps = basicSpec(868);
    gaps.tailBytes = 12;
    gaps.gapAfterNames = 8;
    gaps.gapAfterImports = 5;
    gaps.gapBeforeData = 23;
    cases.push_back({"bytes between the summary, the tables and the data", gaps});

    PackageSpec generations = basicSpec(805);
    generations.generationCount = 2;
    cases.push_back({"two generation records", generations});

    PackageSpec adjusted = basicSpec(610);
    adjusted.packageFlags = 0x80000;
    cases.push_back({"610 with the name count stored plus the name offset", adjusted});

    // Env_2\Materials\Wood_1.Texture2D and Env_2\Materials.Class, numbers on every level.
    PackageSpec nested = basicSpec(805);
    // A name number is stored one above the number shown, and 0 shows none: 3 gives Env_2 and 2
    // gives Wood_1. Outer 1 is export 0 and outer 2 is export 1, which puts Wood_1 below Materials
    // below Env_2.
    nested.exports = {exportOf(2, pattern(12, 4), 0, 0, 3), exportOf(3, pattern(40, 5), 0, 1),
                      exportOf(4, pattern(8, 6), -1, 2, 2)};
    cases.push_back({"name numbers and nested outers", nested,
                     {"Env_2.Class", "Env_2\\Materials.Class", "Env_2\\Materials\\Wood_1.Texture2D"}});

    PackageSpec tooLong = basicSpec(805);
    // A file name past 254 characters, and a path past 259 with the destination.
    tooLong.names.push_back({std::string(250, 'L')});
    // Name 5 with .Texture2D makes 250 + 10 = 260 characters. This is export index 3, so outer 4
    // on the next one refers to it.
    tooLong.exports.push_back(exportOf(5, pattern(17, 7)));
    tooLong.exports.push_back(exportOf(2, pattern(9, 8), -1, 4));   // inside the long one
    cases.push_back({"fallback names for a path too long", tooLong, {".5\\5.Texture2D"}});

    PackageSpec duplicates = basicSpec(805);
    duplicates.exports.push_back(exportOf(2, pattern(21, 9)));   // Env.Texture2D again
    duplicates.names.push_back({"ENV"});
    duplicates.exports.push_back(exportOf(5, pattern(4, 10)));   // differs in case only
    // A fallback name is the export's position counted from one: indexes 3 and 4 become .4\4 and
    // .5\5, while the first Env keeps its name.
    cases.push_back({"duplicate names", duplicates,
                     {"Env.Texture2D", ".4\\4.Texture2D", ".5\\5.Texture2D"}});

    PackageSpec empty = basicSpec(805);
    for (BuiltExport& e : empty.exports) e.data.clear();
    cases.push_back({"every export empty", empty});

    PackageSpec large = basicSpec(806);
    large.exports[1].data = pattern((size_t(9) << 20) + 3, 11);   // beyond the output buffer
    cases.push_back({"an export larger than the output buffer", large});
    return cases;
}

class RoundTrip : public RepackTest {};

TEST_F(RoundTrip, GivesBackTheOriginalBytes) {
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.why);
        // A new directory for each case, so that no file left by an earlier one can satisfy a
        // check.
        TempDir fresh;
        const BuiltPackage p = buildPackage(c.spec);
        EXPECT_TRUE(writeBytes(std::string("pkg.upk"), p.bytes));
        ASSERT_TRUE(makeDirectories("u"));
        ASSERT_EQ(unpackInto(".\\pkg.upk", "u"), 0);
        for (const std::string& f : c.unpacked) EXPECT_TRUE(fileExists("u\\pkg\\" + f)) << f;
        const KString log = fresh.join("repack.log");
        ASSERT_EQ(UPKrepack(KT("u\\pkg"), KT("re.upk"), 1, log.c_str()), 0) << readText(log);
        // A missing re.upk reads as an empty vector, which fails here too.
        EXPECT_TRUE(readBytes(std::string("re.upk")) == p.bytes);
    }
}

TEST_F(RoundTrip, RandomPackagesComeBackUnchanged) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        TempDir fresh;
        const BuiltPackage p = buildPackage(randomPackageSpec(seed));
        EXPECT_TRUE(writeBytes(std::string("pkg.upk"), p.bytes));
        ASSERT_TRUE(makeDirectories("u"));
        ASSERT_EQ(unpackInto(".\\pkg.upk", "u"), 0);
        const KString log = fresh.join("repack.log");
        ASSERT_EQ(UPKrepack(KT("u\\pkg"), KT("re.upk"), 1, log.c_str()), 0) << readText(log);
        EXPECT_TRUE(readBytes(std::string("re.upk")) == p.bytes);
    }
}

TEST_F(RoundTrip, EditedExportChangesOnlyItsBytesSizeAndTheLaterOffsets) {
    const BuiltPackage p = threeExportPackage(600);   // A 10 bytes at 600, B empty, C 5 bytes
    ASSERT_TRUE(writeBytes(std::string("pkg.upk"), p.bytes));
    ASSERT_TRUE(makeDirectories("u"));
    ASSERT_EQ(unpackInto(".\\pkg.upk", "u"), 0);
    ASSERT_TRUE(writeText("u\\pkg\\B.Class", "1234567"));
    ASSERT_EQ(repack("u\\pkg", "re.upk"), 0) << log();

    std::vector<uint8_t> expected = p.bytes;
    // B is record 1. Its offset word stays as built, because growing B does not move its own
    // start.
    putLe32(expected, p.exportOffset + kRecordA + kSizeWordA, 7);          // B: 7 bytes
    // C is record 2 and started at 610, as B was empty: 610 + 7 = 617.
    putLe32(expected, p.exportOffset + 2 * kRecordA + kOffsetWordA, 617);  // C: behind them
    const std::string edit = "1234567";
    // A ends at 600 + 10 = 610, so B's bytes go in there, and 615 bytes become 622.
    expected.insert(expected.begin() + 610, edit.begin(), edit.end());
    EXPECT_EQ(expected.size(), 622u);
    EXPECT_TRUE(readBytes(at("re.upk")) == expected);
}

}  // namespace
