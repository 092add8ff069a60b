// Finding the package info file and the export files of an unpacked directory.
#include "repack/export_sources.h"

#include "repack/repack_fixture.h"

namespace {

// Checks how the listing of an unpacked directory steers the search for its files.
// listSourceDirectory chooses the info file's name, markFallbackDirectories notes which numbered
// directories were seen, and findExportFile uses those marks, taking the fallback file ahead of
// the natural one when both can be found. The listing is a snapshot, so a directory made later is
// passed over until forgetListing drops it.
class ExportSources : public TempDirTest {};

bool caseSensitiveFileSystem() {
    // Writes a file in lower case and asks for it in upper case; finding it means the file system
    // ignores case.
    writeText("caseprobe", "");
    return !fileExists(std::string("CASEPROBE"));
}

struct InfoNameCase {
    const char* why;
    std::vector<const char*> files;
    // Expected even when nothing is found, since infoName then still holds the name to try.
    const char* chosen;
    bool found;
    // Set where the files differ in case alone; elsewhere they would overwrite one another and
    // leave one name to choose from.
    bool needsCaseSensitivity;
};
void PrintTo(const InfoNameCase& c, std::ostream* os) { *os << c.why; }

class InfoFileName : public TempDirTest, public ::testing::WithParamInterface<InfoNameCase> {};

TEST_P(InfoFileName, MatchesIgnoringAsciiCase) {
    const InfoNameCase& c = GetParam();
    if (c.needsCaseSensitivity && !caseSensitiveFileSystem()) {
        GTEST_SKIP() << "names that differ in case only are one file here";
    }
    ASSERT_TRUE(makeDirectories("src"));
    for (const char* f : c.files) ASSERT_TRUE(writeText(std::string("src\\") + f, f));
    SourceListing listing;
    ASSERT_EQ(listSourceDirectory(KT("src"), &listing), 0);
    EXPECT_EQ(listing.infoFound, c.found) << c.why;
    EXPECT_EQ(u8(listing.infoName), c.chosen) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Repack, InfoFileName,
    ::testing::Values(
        InfoNameCase{"as the unpack writes it", {".UPKpkginfo", "A.Class"}, ".UPKpkginfo", true, false},
        InfoNameCase{"all lower case", {".upkpkginfo"}, ".upkpkginfo", true, false},
        InfoNameCase{"none: the name it is read by", {"A.Class", ".UPKpkginf", ".UPKpkginfo2"},
                     ".UPKpkgInfo", false, false},
        InfoNameCase{"the unpack's own name first", {".UPKPKGINFO", ".UPKpkginfo", ".upkpkginfo"},
                     ".UPKpkginfo", true, true},
        InfoNameCase{"else the first in code-unit order", {".upkpkgINFO", ".UPKPKGINFO"},
                     ".UPKPKGINFO", true, true}));

TEST_F(ExportSources, DirectoryOfTheInfoFilesNameIsNoInfoFile) {
    ASSERT_TRUE(makeDirectories("src\\.UPKpkginfo"));
    SourceListing listing;
    ASSERT_EQ(listSourceDirectory(KT("src"), &listing), 0);
    // The name matches exactly, so it is the entry's kind that rules it out.
    EXPECT_FALSE(listing.infoFound);
    EXPECT_EQ(u8(listing.infoName), ".UPKpkgInfo");
}

TEST_F(ExportSources, DirectoryThatCannotBeListedIsTriedByTheReadName) {
    SourceListing listing;
    EXPECT_EQ(listSourceDirectory(KT("missing"), &listing), -1);
    // Lets a caller tell a failed listing from a directory without an info file; infoName is the
    // same in both cases.
    EXPECT_FALSE(listing.listed);
    EXPECT_EQ(u8(listing.infoName), ".UPKpkgInfo");
}

ExportName handName(const std::string& natural, const std::string& fallback, bool usable) {
    // The zeroed arrays supply the terminators, as the copies below bring none. Both texts must
    // therefore be shorter than their arrays.
    ExportName name{};
    const KString n = k(natural), f = k(fallback);
    std::copy(n.begin(), n.end(), name.natural);
    std::copy(f.begin(), f.end(), name.fallback);
    name.naturalLength = n.size();
    name.naturalUsable = usable;
    return name;
}

// Fallback files are looked for only in ".<n>" directories that the listing saw, written
// as the unpack writes them (decimal, no leading zero).
TEST_F(ExportSources, FallbackIsLookedForWhereItsDirectoryWasListed) {
    // Of these, .1 and .12 are proper fallback directories. The others have a leading zero, a
    // letter, the number 0, a number beyond 32 bits, or no dot.
    for (const char* d : {".1", ".12", ".012", ".1a", ".0", ".99999999999", "5"}) {
        ASSERT_TRUE(makeDirectories(std::string("src\\") + d)) << d;
    }
    ASSERT_TRUE(writeText("src\\.1\\1.Class", "one"));
    ASSERT_TRUE(writeText("src\\.12\\12.Class", "twelve!"));
    ASSERT_TRUE(writeText("src\\.3", "a file, not a directory"));
    SourceListing listing;
    ASSERT_EQ(listSourceDirectory(KT("src"), &listing), 0);
    // The limit includes its own value: the case for 12 below still finds its fallback file.
    ASSERT_EQ(markFallbackDirectories(&listing, 12), 0);
    // Made after the listing: not looked for.
    ASSERT_TRUE(makeDirectories("src\\.7"));
    ASSERT_TRUE(writeText("src\\.7\\7.Class", "seven"));
    ASSERT_TRUE(writeText("src\\Seven.Class", "natural"));
    ASSERT_TRUE(makeDirectories("src\\Dir.Class"));
    // The names given to findExportFile are relative to the source directory, so it has to be the
    // current one.
    std::filesystem::current_path(fsPath(std::string("src")));

    struct Case { uint32_t n; const char* natural; bool usable; ExportSource source; uint64_t size; };
    // The sizes are the lengths of the texts written above, such as 3 for "one". Number 7 gets its
    // natural file although .7\7.Class exists by now, because .7 was not there when the listing
    // was made.
    const Case cases[] = {
        {1, "One.Class", true, kSourceFallback, 3},
        {12, "Twelve.Class", true, kSourceFallback, 7},
        {7, "Seven.Class", true, kSourceNatural, 7},
        {7, "Seven.Class", false, kSourceMissing, 0},   // an unusable natural name is never tried
        {3, "Dir.Class", true, kSourceMissing, 0},      // a directory is no export file
        {2, "Missing.Class", true, kSourceMissing, 0},
    };
    for (const Case& c : cases) {
        const std::string fallback = "." + std::to_string(c.n) + "\\" + std::to_string(c.n) + ".Class";
        const ExportName name = handName(c.natural, fallback, c.usable);
        uint64_t size = 99;
        EXPECT_EQ(findExportFile(&listing, &name, c.n, &size), c.source) << c.n << " " << c.natural;
        // For a missing file the size is left unchecked, so nothing is promised about it.
        if (c.source != kSourceMissing) {
            EXPECT_EQ(size, c.size) << c.n;
        }
    }

    // Once the listing is forgotten every fallback name is tried.
    forgetListing(&listing);
    const ExportName seven = handName("Seven.Class", ".7\\7.Class", true);
    uint64_t size = 0;
    EXPECT_EQ(findExportFile(&listing, &seven, 7, &size), kSourceFallback);
    // The size confirms which file was taken: "seven" has 5 bytes, while the natural file has 7.
    EXPECT_EQ(size, 5u);
}

}  // namespace
