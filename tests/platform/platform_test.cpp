// The file operations of src/platform on this system: streams, status, directories,
// renames, the current and temporary directories, listings and tree removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using Platform = TempDirTest;

// Runs the platform layer's file calls on a real directory, which is also the current directory,
// so relative names reach the files. Results are often checked by a second route, such as
// readBytes or std::filesystem, so that a call is not confirmed by itself alone. Failures show as
// a return value together with errno, and several tests set errno to 0 first so that a stale value
// cannot pass. Names use backslashes in many places, which makes the translation of separators
// part of what is tested. Directory contents go through listed, which sorts them because the
// system promises no order.
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Entries of a directory as listDirectory reports them, sorted.
std::vector<std::pair<KString, bool>> listed(const kchar* path, int* rc) {
    std::vector<std::pair<KString, bool>> entries;
    *rc = listDirectory(
        path,
        [](const kchar* name, bool isDirectory, void* context) {
            // The lambda captures nothing; it reaches the vector through context, which is the
            // &entries passed below, so the cast must match that type exactly.
            static_cast<std::vector<std::pair<KString, bool>>*>(context)->emplace_back(name, isDirectory);
        },
        &entries);
    // Pairs compare by name first and by the directory flag second. A failed listing is returned
    // as far as it got, so callers need rc to tell it from an empty directory.
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST_F(Platform, StreamsWriteSeekBeyondTheEndAndReadBack) {
    FILE* f = openFile(KT("data.bin"), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(writeFile("abc", 3, f), 3u);
    EXPECT_EQ(tellFile(f), 3);
    ASSERT_EQ(seekFile(f, 6), 0);  // three bytes past the end
    EXPECT_EQ(writeFile("Z", 1, f), 1u);
    EXPECT_EQ(sizeOfFile(f), 7);   // counts what is still in the stream's buffer
    EXPECT_EQ(tellFile(f), 7);     // and leaves the position where it was
    EXPECT_EQ(closeFile(f), 0);
    // Positions 3 to 5 were skipped by the seek and read back as zeros: 3 letters, 3 zeros and the
    // Z make the 7 bytes.
    EXPECT_EQ(readBytes("data.bin"), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 'Z'}));

    f = openFile(KT("data.bin"), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(seekFile(f, 2), 0);
    char got[8] = {};
    // The file has 7 bytes and reading starts at 2, so 5 of the 8 asked for are left.
    EXPECT_EQ(readFile(got, 8, f), 5u);  // a short read at the end
    // Both strings are built with an explicit length, since the text holds zero bytes and would
    // otherwise end after the c.
    EXPECT_EQ(std::string(got, 5), std::string("c\0\0\0Z", 5));
    EXPECT_EQ(closeFile(f), 0);

    EXPECT_EQ(openFile(KT("missing.bin"), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Platform, WholeFileWriteCreatesReplacesAndTellsOpenFromWriteFailures) {
    char buffer[64];
    ASSERT_EQ(writeWholeFile(KT("out.bin"), "0123456789", 10, buffer, sizeof buffer), 0);
    EXPECT_EQ(readBytes("out.bin"), bytesOf("0123456789"));
    // A null buffer with no room is accepted too. Without the emptying, the file would hold
    // "ab23456789".
    ASSERT_EQ(writeWholeFile(KT("out.bin"), "ab", 2, nullptr, 0), 0);   // emptied first
    EXPECT_EQ(readBytes("out.bin"), bytesOf("ab"));
    // Null data is fine with a length of 0, and the file is still created.
    ASSERT_EQ(writeWholeFile(KT("empty.bin"), nullptr, 0, buffer, sizeof buffer), 0);
    EXPECT_TRUE(readBytes("empty.bin").empty());

    EXPECT_EQ(writeWholeFile(KT("no\\such\\dir.bin"), "x", 1, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, ENOENT);
    // open, write, close are counted in that order; a failed write or close is -2.
    for (uint64_t call = 1; call <= 3; ++call) {
        setFaultPlan(call);
        EXPECT_EQ(writeWholeFile(KT("f.bin"), "x", 1, buffer, sizeof buffer), call == 1 ? -1 : -2)
            << call;
    }
    // Plan 0 ends the injection, so that file calls made after this test are not failed by it.
    setFaultPlan(0);
}

TEST_F(Platform, StatusGivesSizeAndKind) {
    ASSERT_TRUE(writeBytes("five.bin", bytesOf("12345")));
    ASSERT_TRUE(makeDirectories("sub"));
    // Both fields start with values that are wrong for five.bin, so the checks below show that
    // statPath has written them.
    PathStatus st{99, true};
    ASSERT_EQ(statPath(KT("five.bin"), &st), 0);
    EXPECT_EQ(st.size, 5u);
    EXPECT_FALSE(st.isDirectory);
    ASSERT_EQ(statPath(KT("sub"), &st), 0);
    EXPECT_TRUE(st.isDirectory);
    // A directory named with a trailing separator is still found; a file so named is not.
    EXPECT_EQ(statPath(KT("sub\\"), &st), 0);
    EXPECT_TRUE(st.isDirectory);
    EXPECT_EQ(statPath(dir.join("sub/").c_str(), &st), 0);
    // Dropping the trailing separator before asking the system would wrongly find five.bin here.
    EXPECT_EQ(statPath(KT("five.bin\\"), &st), -1);
    EXPECT_EQ(statPath(KT("missing"), &st), -1);
}

TEST_F(Platform, MakeDirectoryReportsAnExistingLevelAsEexist) {
    EXPECT_EQ(makeDirectory(KT("out")), 0);
    EXPECT_TRUE(fs::is_directory("out"));
    errno = 0;
    EXPECT_EQ(makeDirectory(KT("out")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(makeDirectory(KT("missing\\level")), -1);  // one level at a time
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(removeDirectory(KT("out")), 0);
    EXPECT_FALSE(fs::exists("out"));
}

TEST_F(Platform, BackslashSeparatesLevels) {
    ASSERT_EQ(makeDirectory(KT("Env_2")), 0);
    ASSERT_EQ(makeDirectory(KT("Env_2\\Materials")), 0);
    FILE* f = openFile(KT("Env_2\\Materials\\Wood.Texture2D"), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(closeFile(f), 0);
    // Checked with '/' only, which every system reads as a separator.
    EXPECT_TRUE(fs::is_regular_file("Env_2/Materials/Wood.Texture2D"));
    int rc;
    const auto entries = listed(KT("."), &rc);
    ASSERT_EQ(rc, 0);
    // Were the backslash taken as part of a name, the calls above would have left three entries
    // here: Env_2, Env_2\Materials and the full file name.
    ASSERT_EQ(entries.size(), 1u);  // no file with a backslash in its name
    EXPECT_EQ(entries[0].first, KString(KT("Env_2")));
    EXPECT_EQ(removeFile(KT("Env_2\\Materials\\Wood.Texture2D")), 0);
    EXPECT_FALSE(fs::exists("Env_2/Materials/Wood.Texture2D"));
}

TEST_F(Platform, EightBitNamesSurviveARoundTrip) {
    // Package names are 8-bit; widened byte for byte they give code units 0x80-0xFF.
    const KString name{kchar('W'), kchar(0xE9), kchar(0xFF), kchar('.'), kchar('x')};
    FILE* f = openFile(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(closeFile(f), 0);
#ifndef _WIN32
    // U+00E9 is C3 A9 in UTF-8 and U+00FF is C3 BF, so each of the two units becomes two bytes on
    // disk.
    EXPECT_TRUE(fs::exists("W\xC3\xA9\xC3\xBF.x"));  // Latin-1 read as characters
#endif
    int rc;
    const auto entries = listed(KT("."), &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(entries.size(), 1u);
    // The listing has to undo that encoding, or a listed name could not be used to open the file
    // again.
    EXPECT_EQ(entries[0].first, name);
    PathStatus st{};
    EXPECT_EQ(statPath(name.c_str(), &st), 0);
}

TEST_F(Platform, RenameRefusesAnExistingTargetReplaceDoesNot) {
    ASSERT_TRUE(writeBytes("a.upk", bytesOf("new")));
    ASSERT_TRUE(writeBytes("a.upk.bak", bytesOf("old backup")));
    errno = 0;
    // A plain POSIX rename would silently replace the target, so the refusal has to come from
    // renameFile. Both files must keep their contents.
    EXPECT_EQ(renameFile(KT("a.upk"), KT("a.upk.bak")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readBytes("a.upk"), bytesOf("new"));
    EXPECT_EQ(readBytes("a.upk.bak"), bytesOf("old backup"));

    EXPECT_EQ(renameFile(KT("a.upk"), KT("b.upk")), 0);
    EXPECT_FALSE(fileExists("a.upk"));
    EXPECT_EQ(readBytes("b.upk"), bytesOf("new"));
    EXPECT_EQ(renameFile(KT("missing"), KT("c.upk")), -1);

    // The same kind of move onto an existing file now succeeds, and the old backup's contents are
    // gone.
    EXPECT_EQ(replaceFile(KT("b.upk"), KT("a.upk.bak")), 0);
    EXPECT_FALSE(fileExists("b.upk"));
    EXPECT_EQ(readBytes("a.upk.bak"), bytesOf("new"));
}

TEST_F(Platform, CurrentDirectoryRoundTripAndRoom) {
    kchar here[1024];
    ASSERT_EQ(currentDirectory(here, 1024), 0);
    EXPECT_EQ(KString(here), dir.path());

    // The length leaves out the terminator, so a path of 20 units needs a room of 21, and a room
    // of 20 fails with ERANGE.
    const size_t length = dir.path().size();
    kchar small[1024];
    EXPECT_EQ(currentDirectory(small, length + 1), 0);  // exactly enough
    errno = 0;
    EXPECT_EQ(currentDirectory(small, length), -1);
    EXPECT_EQ(errno, ERANGE);

    ASSERT_TRUE(makeDirectories("sub"));
    ASSERT_EQ(changeDirectory(KT("sub")), 0);
    kchar inside[1024];
    ASSERT_EQ(currentDirectory(inside, 1024), 0);
    EXPECT_EQ(KString(inside), dir.join("sub"));
    // Returns by the absolute path saved at the start; relative names would otherwise still be
    // looked up inside sub.
    EXPECT_EQ(changeDirectory(here), 0);
    EXPECT_EQ(changeDirectory(KT("missing")), -1);
}

TEST_F(Platform, TemporaryDirectoryEndsWithASeparator) {
    kchar temp[1024];
    ASSERT_EQ(temporaryDirectory(temp, 1024), 0);
    const KString t(temp);
    ASSERT_FALSE(t.empty());
    // With the separator in place a file name can be appended directly.
    EXPECT_TRUE(t.back() == '/' || t.back() == '\\');
    PathStatus st{};
    ASSERT_EQ(statPath(temp, &st), 0);
    EXPECT_TRUE(st.isDirectory);
    errno = 0;
    EXPECT_EQ(temporaryDirectory(temp, t.size()), -1);  // no room for the terminator
    EXPECT_EQ(errno, ERANGE);
}

#ifndef _WIN32
// Sets TMPDIR for one scope and puts the old value back.
struct TmpdirSetting {
    std::string old;
    // Tells an unset variable from one set to an empty text, which old alone could not.
    bool had;
    explicit TmpdirSetting(const char* value) {
        const char* v = std::getenv("TMPDIR");
        had = v != nullptr;
        // The text is copied before setenv runs, because the pointer from getenv may not stay
        // valid after the variable changes.
        if (had) old = v;
        setenv("TMPDIR", value, 1);
    }
    ~TmpdirSetting() {
        // A variable that was unset is removed again rather than left empty.
        if (had)
            setenv("TMPDIR", old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
};

TEST_F(Platform, TemporaryDirectoryHonoursTmpdir) {
    struct Case {
        const char* tmpdir;
        const char* expect;
    };
    // A missing separator is added, an existing one is not doubled, and an empty value counts as
    // no setting. The test does not create /var/tmp/k, so the answer may not depend on its being
    // there.
    for (const Case& c : {Case{"/var/tmp/k", "/var/tmp/k/"}, Case{"/var/tmp/k/", "/var/tmp/k/"},
                          Case{"", "/tmp/"}}) {
        // Lives for one pass of the loop, so the old value comes back even when an ASSERT leaves
        // the test early.
        TmpdirSetting setting(c.tmpdir);
        kchar temp[256];
        ASSERT_EQ(temporaryDirectory(temp, 256), 0) << c.tmpdir;
        EXPECT_EQ(u8(temp), c.expect) << c.tmpdir;
    }
}

TEST_F(Platform, OverlongNamesAreRefused) {
    // 5000 units exceed both the usual limit of 255 bytes for one name and the 4096 bytes Linux
    // allows for a path.
    const KString longName(5000, kchar('n'));
    errno = 0;
    EXPECT_EQ(openFile(longName.c_str(), "wb"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(makeDirectory(longName.c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    PathStatus st{};
    EXPECT_EQ(statPath(longName.c_str(), &st), -1);
}
#endif

TEST_F(Platform, PrivateDirectoriesAreNewAndInsideTheParent) {
    ASSERT_TRUE(makeDirectories("parent"));
    const KString parent = dir.join("parent") + KT("\\");
    kchar first[512], second[512];
    ASSERT_EQ(makePrivateDirectory(parent.c_str(), first, 512), 0);
    ASSERT_EQ(makePrivateDirectory(parent.c_str(), second, 512), 0);
    const KString a(first), b(second);
    EXPECT_NE(a, b);
    // The result begins with the parent exactly as it was given, including its final backslash,
    // and the new name follows directly.
    EXPECT_EQ(a.compare(0, parent.size(), parent), 0);
    EXPECT_GT(a.size(), parent.size());
    EXPECT_NE(a.back(), '/');
    EXPECT_NE(a.back(), '\\');
    PathStatus st{};
    ASSERT_EQ(statPath(first, &st), 0);
    EXPECT_TRUE(st.isDirectory);
#ifndef _WIN32
    struct stat mode;
    ASSERT_EQ(stat(fsPath(a).c_str(), &mode), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so
    // equality means access for the owner and nothing else.
    EXPECT_EQ(mode.st_mode & 07777, 0700u);
#endif
    // No room for the name: -1, and nothing is left behind.
    kchar tiny[8];
    EXPECT_EQ(makePrivateDirectory(parent.c_str(), tiny, 8), -1);
    int rc;
    // Only the first two directories may be here; a third would mean one was made for the tiny
    // buffer and not taken away again.
    EXPECT_EQ(listed(parent.c_str(), &rc).size(), 2u);
}

TEST_F(Platform, ListDirectoryGivesNamesAndKinds) {
    ASSERT_TRUE(makeDirectories("d\\inner"));
    ASSERT_TRUE(writeBytes("d\\file.bin", bytesOf("x")));
    ASSERT_TRUE(writeBytes("d\\.UPKpkginfo", bytesOf("x")));
    int rc;
    const auto entries = listed(KT("d"), &rc);
    ASSERT_EQ(rc, 0);
    // In sorted order, as '.' comes before 'f' and 'f' before 'i'. The entries "." and ".." must
    // not be reported.
    const std::vector<std::pair<KString, bool>> expect{
        {KT(".UPKpkginfo"), false}, {KT("file.bin"), false}, {KT("inner"), true}};
    EXPECT_EQ(entries, expect);

    // An empty directory and a missing one both give no entries; rc is what separates them, 0 here
    // and -1 below.
    EXPECT_TRUE(listed(KT("d\\inner"), &rc).empty());
    EXPECT_EQ(rc, 0);
    listed(KT("missing"), &rc);
    EXPECT_EQ(rc, -1);
}

TEST_F(Platform, RemoveTreeRemovesEverythingBelow) {
    ASSERT_TRUE(makeDirectories("t\\a\\b\\c"));
    ASSERT_TRUE(writeBytes("t\\top.bin", bytesOf("1")));
    ASSERT_TRUE(writeBytes("t\\a\\b\\c\\deep.bin", bytesOf("2")));
    EXPECT_EQ(removeTree(KT("t")), 0);
    EXPECT_FALSE(fs::exists("t"));
    // A tree that is already gone counts as a failure, not as work done.
    EXPECT_EQ(removeTree(KT("t")), -1);
}

#ifndef _WIN32
TEST_F(Platform, RemoveTreeNeverFollowsSymbolicLinks) {
    ASSERT_TRUE(makeDirectories("keep"));
    ASSERT_TRUE(writeBytes("keep/precious.bin", bytesOf("mine")));
    ASSERT_TRUE(makeDirectories("t"));
    ASSERT_EQ(symlink(u8(dir.join("keep")).c_str(), "t/link"), 0);
    // A relative link target is resolved from the directory that holds the link, here t, hence the
    // leading "..".
    ASSERT_EQ(symlink("../keep/precious.bin", "t/filelink"), 0);
    EXPECT_EQ(removeTree(KT("t")), 0);
    EXPECT_FALSE(fs::exists("t"));
    // The links had to be removed as entries of t; following either one would have cost this file.
    EXPECT_EQ(readBytes("keep/precious.bin"), bytesOf("mine"));
    // A link given as the tree itself goes as a link.
    ASSERT_EQ(symlink("keep", "top"), 0);
    EXPECT_EQ(removeTree(KT("top")), 0);
    EXPECT_TRUE(fs::exists("keep/precious.bin"));
}
#endif

}  // namespace
