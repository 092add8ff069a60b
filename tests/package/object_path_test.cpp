// Object paths: the worked example, class references at and past both tables, name
// numbers, absent names, broken and cyclic outer chains, and the three length limits.
#include <gtest/gtest.h>

#include <cstring>

#include "package/object_path.h"
#include "package_fixtures.h"

namespace {

// Checks the path text built for an export: its outers from the outermost inward, its own name, a
// dot and its class. Tests start from the loaded worked example and change single raw words in
// memory, which the path code reads anew at each call, so no new package has to be built. Guard
// bytes behind the output room reveal an overrun. Results fall into two kinds: a missing name
// becomes (null) and still succeeds, while a broken outer chain or a text that does not fit gives
// -1.
class ObjectPath : public ::testing::Test {
protected:
    // A fresh load for each test keeps one test's changed words out of the next.
    void SetUp() override { ASSERT_TRUE(loadSpec(workedExample(), &info)); }
    int32_t* words(uint32_t index) { return info.exportTable[index].rawWords; }
    // The path of `index` into a room of `size` bytes with guard bytes behind it.
    std::string path(uint32_t index, int* result, size_t size = kExportPathRoom) {
        std::vector<char> room(size + 16, '#');
        *result = exportPath(&info, index, room.data(), size);
        for (size_t i = size; i < room.size(); ++i) EXPECT_EQ(room[i], '#') << "overrun";
        // A room of size 0 has no place for a terminator, so there is no text to look at.
        if (size == 0) return "";
        EXPECT_NE(std::memchr(room.data(), 0, size), nullptr) << "not terminated";
        return room.data();
    }
    UpkInfo info;
};

TEST_F(ObjectPath, WorkedExample) {
    int rc = 1;
    EXPECT_EQ(path(7, &rc), "Env_2\\Materials\\Wood_1.Texture2D");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(path(0, &rc), "Wood.Class");
    EXPECT_EQ(rc, 0);
    char prefix[kPrefixRoom] = {};
    // The prefix holds the outers alone and ends with a backslash, ready for the export's own
    // name.
    EXPECT_EQ(outerPathPrefix(&info, 7, prefix), 0);
    EXPECT_STREQ(prefix, "Env_2\\Materials\\");
    // A third level: the outermost comes first, every level with its own number.
    words(0)[kExportOuterRef] = 8;
    // Outer reference 8 means export 7, whose own chain through exports 4 and 1 comes in front.
    EXPECT_EQ(path(0, &rc), "Env_2\\Materials\\Wood_1\\Wood.Class");
    EXPECT_EQ(rc, 0);
}

struct FieldCase {
    const char* why;
    int word;
    int32_t value;
    const char* path;
};

class ExportFields : public ObjectPath, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ExportFields, NameTheFileOfExportZero) {
    const FieldCase& c = GetParam();
    words(0)[c.word] = c.value;
    // Starting from a value the call never returns on success shows that the 0 comes from the
    // call.
    int rc = 1;
    EXPECT_EQ(path(0, &rc), c.path) << c.why;
    EXPECT_EQ(rc, 0) << c.why;
}

// References count from 1 and 0 means none: a class of -1 is import 0, 2 is export 1, and 0 gives
// the word Class. A name number n above 0 adds the suffix n - 1, so 11 gives _10, but a class name
// never gets a suffix: export 1 appears as Env although its number is 3. INT32_MIN is listed
// because it cannot be negated, and subtracting 1 from it wraps to 2147483647.
INSTANTIATE_TEST_SUITE_P(
    ObjectPath, ExportFields,
    ::testing::Values(
        FieldCase{"class 0", kExportClassRef, 0, "Wood.Class"},
        FieldCase{"class -1 is import 0", kExportClassRef, -1, "Wood.Texture2D"},
        FieldCase{"class -importCount is the last import", kExportClassRef, -2, "Wood.Materials"},
        FieldCase{"an import whose name is outside the table", kExportClassRef, -3,
                  "Wood.(null)"},
        FieldCase{"class past importCount", kExportClassRef, -4, "Wood.(null)"},
        FieldCase{"most negative class", kExportClassRef, INT32_MIN, "Wood.(null)"},
        FieldCase{"class exportCount is the last export, plain", kExportClassRef, 8, "Wood.Wood"},
        FieldCase{"class export with a number stays plain", kExportClassRef, 2, "Wood.Env"},
        FieldCase{"class past exportCount", kExportClassRef, 9, "Wood.(null)"},
        FieldCase{"number 1", kExportNameNumber, 1, "Wood_0.Class"},
        FieldCase{"number 11", kExportNameNumber, 11, "Wood_10.Class"},
        FieldCase{"negative number", kExportNameNumber, -1, "Wood_-2.Class"},
        FieldCase{"most negative number wraps", kExportNameNumber, INT32_MIN,
                  "Wood_2147483647.Class"},
        FieldCase{"objectName == nameCount", kExportObjectName, 4, "(null).Class"},
        FieldCase{"negative objectName", kExportObjectName, -1, "(null).Class"},
        FieldCase{"outer with a number", kExportOuterRef, 2, "Env_2\\Wood.Class"}));

TEST_F(ObjectPath, BrokenChainsAreReportedNotFollowed) {
    struct Case {
        const char* why;
        int32_t outer0, outer1;
    };
    // Values are references, so {2, 1} makes export 0 lie in export 1 and export 1 in export 0.
    for (const Case& c : {Case{"negative outer", -1, 0}, Case{"outer past exportCount", 9, 0},
                          Case{"most negative outer", INT32_MIN, 0},
                          Case{"export its own outer", 1, 0}, Case{"two-export loop", 2, 1}}) {
        words(0)[kExportOuterRef] = c.outer0;
        // Both words are set in every round, so a loop from one case cannot remain in the next.
        words(1)[kExportOuterRef] = c.outer1;
        int rc = 0;
        path(0, &rc);
        EXPECT_EQ(rc, -1) << c.why;
        char prefix[kPrefixRoom] = {};
        EXPECT_EQ(outerPathPrefix(&info, 0, prefix), -1) << c.why;
        // Even after a failure the partial prefix must be terminated inside its room.
        EXPECT_LT(std::strlen(prefix), kPrefixRoom);
    }
}

TEST_F(ObjectPath, IndexOutsideTheTableWritesNothing) {
    char room[8] = "#######";
    // Index 8 equals the export count. The result is 0, as on success, so a caller has to check
    // the index itself.
    EXPECT_EQ(exportPath(&info, 8, room, sizeof room), 0);
    EXPECT_STREQ(room, "#######");
}

// Names of given lengths at the limits: a prefix of 511 characters, a file-name part of 254,
// and the caller's size.
class PathLimits : public ::testing::Test {
protected:
    // Lays out export 1 with a name of ownName characters inside export 0, whose name has
    // outerName characters. The class adds the 6 characters of .Class.
    std::string pathWith(size_t outerName, size_t ownName, int* rc, size_t size = kExportPathRoom) {
        PackageSpec spec;
        spec.names = {{std::string(outerName, 'o')}, {std::string(ownName, 'w')}, {"x"}};
        spec.imports.resize(1);
        spec.exports.resize(2);
        spec.exports[0].objectName = 0;
        spec.exports[1].objectName = 1;
        // A length of 0 means no outer at all, which leaves the prefix empty.
        spec.exports[1].outerRef = outerName ? 1 : 0;
        UpkInfo info;
        EXPECT_TRUE(loadSpec(spec, &info));
        std::vector<char> room(size + 16, '#');
        *rc = exportPath(&info, 1, room.data(), size);
        for (size_t i = size; i < room.size(); ++i) EXPECT_EQ(room[i], '#') << "overrun";
        return size ? std::string(room.data()) : std::string();
    }
};

TEST_F(PathLimits, EachRoomTakesItsLastCharacterAndNoMore) {
    int rc = 1;
    // Prefix: name + backslash. 510 + 1 fits the 511 characters, 511 + 1 does not.
    EXPECT_EQ(pathWith(510, 1, &rc).size(), 511u + 7);
    EXPECT_EQ(rc, 0);
    const std::string cutPrefix = pathWith(511, 1, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_LE(cutPrefix.size(), 511u + 7);
    // File-name part: name + ".Class". 248 + 6 fits 254, 249 + 6 does not.
    EXPECT_EQ(pathWith(0, 248, &rc).size(), 254u);
    EXPECT_EQ(rc, 0);
    // 255 characters are needed, so the last one is cut and the result says so.
    EXPECT_EQ(pathWith(0, 249, &rc).size(), 254u);
    EXPECT_EQ(rc, -1);
    // The caller's size: "ww.Class" needs 9 bytes.
    EXPECT_EQ(pathWith(0, 2, &rc, 9), "ww.Class");
    EXPECT_EQ(rc, 0);
    // Seven characters and the terminator fill the 8 bytes, so the final s is lost.
    EXPECT_EQ(pathWith(0, 2, &rc, 8), "ww.Clas");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(pathWith(3, 2, &rc, 255), "ooo\\ww.Class");
    EXPECT_EQ(rc, 0);
    pathWith(0, 2, &rc, 0);
    EXPECT_EQ(rc, -1);
}

TEST(ObjectPathChain, LongLoopOfLongNamesEndsWithinTheRoom) {
    // 300 exports, each the outer of the one before, the last the outer of the first.
    PackageSpec spec;
    spec.names = {{std::string(40, 'n')}, {"y"}};
    spec.imports.resize(1);
    spec.exports.resize(300);
    // Export i lies in export i + 1. The last one, i = 299, would need reference 301 and gets 1
    // instead, which closes the loop at export 0.
    for (uint32_t i = 0; i < 300; ++i) spec.exports[i].outerRef = int32_t(i + 2 > 300 ? 1 : i + 2);
    UpkInfo info;
    ASSERT_TRUE(loadSpec(spec, &info));
    char out[kExportPathRoom];
    // Each level adds 41 characters with its backslash. Twelve levels take 492 of the prefix's 511
    // and a thirteenth would need 533, so the room is full long before the 300 steps that close
    // the loop.
    EXPECT_EQ(exportPath(&info, 0, out, sizeof out), -1);
    EXPECT_LT(std::strlen(out), sizeof out);
}

}  // namespace
