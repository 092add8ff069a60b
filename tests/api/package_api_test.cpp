// The package API on builder-made packages of every kind: the summary, the three tables,
// the file names an unpack really gives, every export's bytes; the failures of an open with
// the tool's words; the argument checks; records of an older, smaller size; and nothing left
// in the temporary directory once a handle is closed.
#include "kestrune/package.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "api_fixture.h"
#include "kestrune.h"
#include "package/title_layout.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Ties a handle to a scope: the constructor opens and the destructor closes, so the end of a block
// is the moment a test can check what closing leaves behind. err has its initializer run before
// the constructor body, so kestrune_open gets a prepared record. After a failed open the
// destructor passes a null handle to kestrune_close.
struct Opened {
    kestrune_package* pkg = nullptr;
    kestrune_error err = freshError();
    int status = KESTRUNE_E_ARGUMENT;
    explicit Opened(const std::string& path) { status = kestrune_open(path.c_str(), &pkg, &err); }
    ~Opened() { kestrune_close(pkg); }
};

// The library's temporary directory pointed at a fresh one for the test.
class TemporaryDirectory {
public:
    // Must be built before the package is opened, since it works by changing the environment of
    // the whole process. The old values are kept for the destructor to put back.
    explicit TemporaryDirectory(const std::string& path) : path_(path) {
        makeDirectories(path);
        const char* old = std::getenv("TMPDIR");
        // The comma joins both assignments into the one statement under the if. hadOld_ keeps a
        // variable that was unset apart from one that was set to an empty string.
        if (old) saved_ = old, hadOld_ = true;
#ifndef _WIN32
        setenv("TMPDIR", path.c_str(), 1);
#else
        // An empty value removes the variable again.
        const char* tmp = std::getenv("TMP");
        const char* temp = std::getenv("TEMP");
        savedTmp_ = tmp ? tmp : "";
        savedTemp_ = temp ? temp : "";
        _putenv_s("TMP", path.c_str());
        _putenv_s("TEMP", path.c_str());
#endif
    }
    ~TemporaryDirectory() {
#ifndef _WIN32
        // On this side an empty value is still a set variable, so a TMPDIR that was not there
        // before has to be removed and not set to "".
        if (hadOld_) setenv("TMPDIR", saved_.c_str(), 1);
        else unsetenv("TMPDIR");
#else
        // Later tests must not find the library's temporary directory pointed at this one.
        _putenv_s("TMP", savedTmp_.c_str());
        _putenv_s("TEMP", savedTemp_.c_str());
#endif
    }
    // Looks at the directory itself, which the constructor created and the destructor leaves in
    // place, so it may be asked at any time while the object lives.
    bool empty() const { return fs::is_empty(fsPath(path_)); }

private:
    std::string path_;
    std::string saved_;
    std::string savedTmp_;
    std::string savedTemp_;
    bool hadOld_ = false;
};

// The test body runs once per FixtureCase, each time with the fixture's own dir.
class PackageApiKinds : public TempDirTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(PackageApiKinds, EveryGroupReadsThePackage) {
    const FixtureCase c = GetParam();
    // The spec is the source of the expected values: the same export data and outer references
    // that go into the package are compared with what the API gives back. All kinds start from the
    // one plain package, and c.kind only decides how its bytes are stored.
    const PackageSpec spec = fixtureSpec(c.fileVersion);
    const BuiltPackage plain = buildPackage(spec);
    // A path beyond ASCII: UTF-8 on every platform.
    const std::string path = dir.pathU8() + "/Waffen-\xC3\xBC\xE2\x82\xAC.upk";
    ASSERT_TRUE(writeBytes(path, fixtureBytes(plain, c.kind)));
    // Declared outside the inner block, so that the handle closes first and the emptiness check at
    // the end still has the directory to look at.
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    {
        Opened opened(path);
        ASSERT_EQ(opened.status, KESTRUNE_OK) << opened.err.message;
        EXPECT_EQ(opened.err.code, KESTRUNE_OK);
        EXPECT_STREQ(opened.err.message, "");
        kestrune_package* pkg = opened.pkg;

        kestrune_summary s{};
        s.size = sizeof s;
        kestrune_error err = freshError();
        ASSERT_EQ(kestrune_summary_get(pkg, &s, &err), KESTRUNE_OK);
        EXPECT_EQ(s.file_version, c.fileVersion);
        EXPECT_STREQ(s.folder_name, "Weapons");
        EXPECT_EQ(s.name_count, 8u);
        EXPECT_EQ(s.import_count, 2u);
        EXPECT_EQ(s.export_count, 5u);
        // The offsets and the uncompressed size are those of the plain package for the compressed
        // kinds too, while file_size is the length of the stored file on disk.
        EXPECT_EQ(s.name_offset, plain.nameOffset);
        EXPECT_EQ(s.export_offset, plain.exportOffset);
        EXPECT_EQ(s.uncompressed_size, plain.bytes.size());
        EXPECT_EQ(s.file_size, fs::file_size(fsPath(path)));
        switch (c.kind) {
        case FixtureKind::kPlain:
            EXPECT_EQ(s.compression_kind, KESTRUNE_COMPRESSION_NONE);
            EXPECT_EQ(s.compression_method, 0u);
            break;
        case FixtureKind::kLzoChunks:
        case FixtureKind::kZlibChunks:
            EXPECT_EQ(s.compression_kind, KESTRUNE_COMPRESSION_CHUNKS);
            EXPECT_EQ(s.compression_method, c.kind == FixtureKind::kLzoChunks ? KESTRUNE_METHOD_LZO
                                                                              : KESTRUNE_METHOD_ZLIB);
            EXPECT_GT(s.chunk_count, 1u);
            EXPECT_NE(s.package_flags & 0x02000000u, 0u) << "the package's own flags";
            break;
        case FixtureKind::kWholeLzo:
        case FixtureKind::kWholeZlib:
            EXPECT_EQ(s.compression_kind, KESTRUNE_COMPRESSION_WHOLE_FILE);
            EXPECT_EQ(s.compression_method, c.kind == FixtureKind::kWholeLzo ? KESTRUNE_METHOD_LZO
                                                                             : KESTRUNE_METHOD_ZLIB);
            EXPECT_EQ(s.block_size, 4096u);
            break;
        }

        ASSERT_EQ(kestrune_name_count(pkg), 8u);
        EXPECT_STREQ(kestrune_name(pkg, 0), "Core");
        EXPECT_STREQ(kestrune_name(pkg, 7), "Class");
        // Names are numbered from 0, so with 8 names index 8 is the first one past the end and
        // gives null. Imports and exports are numbered from 1.
        EXPECT_EQ(kestrune_name(pkg, 8), nullptr);

        ASSERT_EQ(kestrune_import_count(pkg), 2u);
        kestrune_import imp{};
        imp.size = sizeof imp;
        ASSERT_EQ(kestrune_import_info(pkg, 1, &imp, &err), KESTRUNE_OK);
        EXPECT_EQ(imp.number, 1u);
        EXPECT_STREQ(imp.object_name, "Texture2D");
        EXPECT_STREQ(imp.class_name, "Class");
        EXPECT_STREQ(imp.class_package, "Core");

        // The files an unpack really writes, beside the package.
        ASSERT_TRUE(writeBytes(dir.pathU8() + "/Plain.upk", plain.bytes));
        // The plain form is unpacked whatever the kind under test, into a folder named after the
        // package without its extension. The file names the API reports for a compressed package
        // are thus held against the unpack of its uncompressed twin. It runs while the temporary
        // directory is redirected, so anything it left there would fail the last check as well.
        ASSERT_EQ(UPKunpack(dir.join("Plain.upk").c_str(), nullptr, 0, nullptr, 0), 0);
        const std::string unpacked = dir.pathU8() + "/Plain/";

        // What one export's record must say. number is the raw name number and path the full
        // object path, with the number already turned into a suffix.
        struct Want {
            const char* name;
            int32_t number;
            const char* className;
            const char* path;
            int fallback;
        };
        // In row order of the export table. The stored name number is one more than the suffix
        // shown: Rifle with number 3 appears as Rifle_2 in the path, and number 0 gives no suffix.
        // Row 4 has the same path and class as row 2, so its natural file name is taken and it is
        // the one with a fallback.
        const Want want[5] = {
            {"Weapons", 0, "Package", "Weapons", 0},
            {"Rifle_D", 0, "Texture2D", "Weapons.Rifle_D", 0},
            {"Rifle", 3, "Texture2D", "Weapons.Rifle_2", 0},
            {"Rifle_D", 0, "Texture2D", "Weapons.Rifle_D", 1},
            {"Rifle", 0, "Class", "Rifle", 0},
        };
        ASSERT_EQ(kestrune_export_count(pkg), 5u);
        // Export numbers start at 1, while want and spec.exports start at 0, hence the n - 1
        // below.
        for (uint32_t n = 1; n <= 5; ++n) {
            SCOPED_TRACE(n);
            kestrune_export e{};
            e.size = sizeof e;
            ASSERT_EQ(kestrune_export_info(pkg, n, &e, &err), KESTRUNE_OK) << err.message;
            const Want& w = want[n - 1];
            EXPECT_EQ(e.number, n);
            EXPECT_STREQ(e.object_name, w.name);
            EXPECT_EQ(e.name_number, w.number);
            EXPECT_STREQ(e.class_name, w.className);
            EXPECT_STREQ(e.object_path, w.path);
            EXPECT_EQ(e.fallback, w.fallback);
            EXPECT_EQ(e.outer, spec.exports[n - 1].outerRef);
            EXPECT_EQ(e.serial_size, spec.exports[n - 1].data.size());
            // One byte more than the export needs: an export of 0 bytes still gets a real buffer,
            // and a read that gave one byte too many would show in got. The 0xEE filling makes
            // bytes that were counted but not written differ from the expected data, unless they
            // happen to be 0xEE.
            std::vector<uint8_t> bytes(e.serial_size + 1, 0xEE);
            size_t got = 0;
            ASSERT_EQ(kestrune_read_export(pkg, n, bytes.data(), bytes.size(), &got, &err),
                      KESTRUNE_OK) << err.message;
            ASSERT_EQ(got, e.serial_size);
            bytes.resize(got);
            EXPECT_EQ(bytes, spec.exports[n - 1].data);
            // e.file is relative to the unpack folder, so the name in the record must lead to a
            // file that the unpack wrote with the same bytes.
            EXPECT_EQ(readBytes(unpacked + e.file), bytes) << e.file;
        }
    }
    // The handle was closed by the brace above, and only after that must the directory be empty.
    EXPECT_TRUE(temporary.empty()) << "the expanded copy is removed on close";
}

// Each label becomes part of the test's name, so labels must differ from each other and hold only
// letters and digits. Both file versions occur plain and compressed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PackageApiKinds,
    ::testing::Values(FixtureCase{FixtureKind::kPlain, 805, "plain805"},
                      FixtureCase{FixtureKind::kPlain, 684, "plain684"},
                      FixtureCase{FixtureKind::kLzoChunks, 805, "lzoChunks"},
                      FixtureCase{FixtureKind::kZlibChunks, 684, "zlibChunks"},
                      FixtureCase{FixtureKind::kWholeLzo, 805, "wholeLzo"},
                      FixtureCase{FixtureKind::kWholeZlib, 805, "wholeZlib"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.label); });

using PackageApiFailures = TempDirTest;

TEST_F(PackageApiFailures, AnOpenThatFailsSaysWhyInTheToolsWords) {
    const BuiltPackage plain = buildPackage(fixtureSpec(805));
    // Ends 20 bytes into the export table, so the summary is whole and the message has to name
    // that table as the part that cannot be read.
    std::vector<uint8_t> cutTable(plain.bytes.begin(), plain.bytes.begin() + plain.exportOffset + 20);
    std::vector<uint8_t> lzx = fixtureBytes(plain, FixtureKind::kLzoChunks);
    std::vector<uint8_t> damaged = fixtureBytes(plain, FixtureKind::kZlibChunks);
    // Only contents change and not the length, so the open must notice that a chunk does not
    // expand, and not merely that the file is short.
    std::fill(damaged.end() - 200, damaged.end(), uint8_t(0x55));
    // The LZO package with compressionFlags 4 (LZX): the word 2 near the summary's end.
    {
        // Shows that the LZO bytes open before they are edited, so that the later refusal can only
        // come from the edit. It runs before the temporary directory is redirected, so its own
        // copy plays no part in the check at the end.
        kestrune_package* probe = nullptr;
        kestrune_error err = freshError();
        ASSERT_TRUE(writeBytes(dir.pathU8() + "/probe.upk", lzx));
        ASSERT_EQ(kestrune_open((dir.pathU8() + "/probe.upk").c_str(), &probe, &err), KESTRUNE_OK);
        kestrune_close(probe);
        // Looks for the little-endian word 2 in a window from 64 bytes before the plain summary's
        // end to 16 bytes after it, and turns it into 4 by changing its low byte alone. The window
        // keeps an equal word elsewhere in the file from being hit. If nothing matched, the
        // package would still open and the lzx.upk case would fail.
        for (size_t at = 0; at + 4 <= lzx.size(); ++at) {
            if (lzx[at] == 2 && lzx[at + 1] == 0 && lzx[at + 2] == 0 && lzx[at + 3] == 0 &&
                at > plain.summarySize - 64 && at < plain.summarySize + 16) {
                lzx[at] = 4;
                break;
            }
        }
    }
    // A folder where the package file should be. Its case has write set to false, so the loop does
    // not try to write a file over it.
    makeDirectories(dir.pathU8() + "/folder.upk");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // False leaves the path as it is: absent for missing.upk, a folder for folder.upk.
        bool write;
        int status;
        const char* message;   // the whole message, or its start when it ends in '*'
    };
    const std::vector<Case> cases = {
        {"missing.upk", {}, false, KESTRUNE_E_OPEN,
         "cannot open package: No such file or directory"},
        {"folder.upk", {}, false, KESTRUNE_E_OPEN, "cannot open package: it is a folder"},
        {"empty.upk", {}, true, KESTRUNE_E_OPEN, "cannot open package: the file is empty"},
        {"text.upk", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, true,
         KESTRUNE_E_NOT_PACKAGE, "not a package: the file does not begin with the package tag"},
        {"head.upk", std::vector<uint8_t>(plain.bytes.begin(), plain.bytes.begin() + 30), true,
         KESTRUNE_E_DAMAGED, "damaged package: its summary ends early or does not hold together"},
        {"cut.upk", cutTable, true, KESTRUNE_E_DAMAGED, "its export table cannot be read"},
        {"lzx.upk", lzx, true, KESTRUNE_E_UNSUPPORTED, "compressed with LZX (4)*"},
        {"damaged.upk", damaged, true, KESTRUNE_E_DAMAGED, "*chunk*"},
    };
    // One directory serves all cases, so the check after the loop covers what any of the failed
    // opens might have left.
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.pathU8() + "/" + c.name;
        if (c.write) {
            ASSERT_TRUE(writeBytes(path, c.bytes));
        }
        Opened opened(path);
        EXPECT_EQ(opened.status, c.status) << opened.err.message;
        EXPECT_EQ(opened.err.code, c.status);
        EXPECT_EQ(opened.pkg, nullptr);
        const std::string message = opened.err.message;
        const std::string want = c.message;
        // A leading star means the text may stand anywhere in the message, and both end characters
        // are dropped: "*chunk*" has 7 characters, so substr(1, 5) leaves "chunk". With a trailing
        // star alone, rfind from position 0 accepts a match only at the very start. front() and
        // back() need a text that is not empty, which holds for every case.
        if (want.front() == '*')
            EXPECT_NE(message.find(want.substr(1, want.size() - 2)), std::string::npos) << message;
        else if (want.back() == '*')
            EXPECT_EQ(message.rfind(want.substr(0, want.size() - 1), 0), 0u) << message;
        else
            EXPECT_EQ(message, want);
    }
    EXPECT_TRUE(temporary.empty());
}

TEST_F(PackageApiFailures, ArgumentsAndBuffersAreChecked) {
    PackageSpec spec = fixtureSpec(805);
    const BuiltPackage plain = buildPackage(spec);
    const std::string path = dir.pathU8() + "/p.upk";
    // Export 4's data cut short by the end of the file.
    std::vector<uint8_t> bytes = plain.bytes;
    // The summary and the tables stay whole, so the open succeeds and the damage shows only when
    // export 4 is read. Export 5 has no data, so the bytes lost at the end belong to export 4.
    bytes.resize(bytes.size() - 10);
    ASSERT_TRUE(writeBytes(path, bytes));
    Opened opened(path);
    ASSERT_EQ(opened.status, KESTRUNE_OK) << opened.err.message;
    kestrune_package* pkg = opened.pkg;
    kestrune_error err = freshError();

    // A value that is not null and is never dereferenced: it shows that a failing open sets the
    // caller's handle to null even when the path itself is refused.
    kestrune_package* none = reinterpret_cast<kestrune_package*>(1);
    EXPECT_EQ(kestrune_open(nullptr, &none, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    EXPECT_STRNE(err.message, "");
    EXPECT_EQ(kestrune_open(path.c_str(), nullptr, nullptr), KESTRUNE_E_ARGUMENT);
    // These bytes are not valid UTF-8, so the path is refused as an argument and not reported as a
    // file that cannot be opened.
    EXPECT_EQ(kestrune_open("\xff\xfe", &none, &err), KESTRUNE_E_ARGUMENT);

    kestrune_export e{};
    e.size = sizeof e;
    // Valid numbers run from 1 to the count, so 0 and 6 are the nearest wrong ones for 5 exports,
    // as 3 is for 2 imports.
    EXPECT_EQ(kestrune_export_info(pkg, 0, &e, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_STREQ(err.message, "there is no export 0: the package has 5");
    EXPECT_EQ(kestrune_export_info(pkg, 6, &e, &err), KESTRUNE_E_ARGUMENT);
    kestrune_import imp{};
    imp.size = sizeof imp;
    EXPECT_EQ(kestrune_import_info(pkg, 3, &imp, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_export_info(nullptr, 1, &e, &err), KESTRUNE_E_ARGUMENT);
    // The calls that have no status to return answer a null handle with 0 or null.
    EXPECT_EQ(kestrune_export_count(nullptr), 0u);
    EXPECT_EQ(kestrune_name(nullptr, 0), nullptr);

    size_t got = 0;
    std::vector<uint8_t> small(100);
    // A buffer that is too small gets nothing at all, not the first part, and got tells the size
    // that is needed: 9000 bytes against the 100 offered.
    EXPECT_EQ(kestrune_read_export(pkg, 2, small.data(), small.size(), &got, &err), KESTRUNE_E_BUFFER);
    EXPECT_EQ(got, 9000u);
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0)) << "nothing copied";
    // The way to ask for a size: a null buffer of size 0 gives the same status and the needed
    // size. It makes sense only with somewhere to put the answer, so a null got is an argument
    // error in the next call.
    EXPECT_EQ(kestrune_read_export(pkg, 2, nullptr, 0, &got, &err), KESTRUNE_E_BUFFER);
    EXPECT_EQ(got, 9000u);
    EXPECT_EQ(kestrune_read_export(pkg, 2, nullptr, 0, nullptr, &err), KESTRUNE_E_ARGUMENT);
    // Export 5 is empty, so 0 bytes fit into a buffer of 0 bytes and the same null buffer now
    // succeeds.
    EXPECT_EQ(kestrune_read_export(pkg, 5, nullptr, 0, &got, &err), KESTRUNE_OK);
    EXPECT_EQ(got, 0u);
    // More than the 12000 bytes of export 4, so the error that follows is about the file and not
    // about the buffer.
    std::vector<uint8_t> room(20000);
    EXPECT_EQ(kestrune_read_export(pkg, 4, room.data(), room.size(), &got, &err), KESTRUNE_E_DAMAGED);
    EXPECT_STREQ(err.message, "damaged package: export 4's data run past the end of the file");
    // A null error record is allowed; a record too small for its code is left alone.
    EXPECT_EQ(kestrune_read_export(pkg, 9, nullptr, 0, &got, nullptr), KESTRUNE_E_ARGUMENT);
    kestrune_error tiny{};
    // The size ends before code, so the 77 put there must survive, while the status still comes
    // back as the return value.
    tiny.size = sizeof(size_t);
    tiny.code = 77;
    EXPECT_EQ(kestrune_read_export(pkg, 9, nullptr, 0, &got, &tiny), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(tiny.code, 77);
    // A short message room: cut and terminated.
    struct {
        kestrune_error head;
    } shortRoom{};
    // Leaves 8 bytes for the message: 7 characters and the terminator, so a text that starts with
    // "there is" ends as "there i". The filling of x would show through if the terminator were not
    // written.
    shortRoom.head.size = offsetof(kestrune_error, message) + 8;
    std::memset(shortRoom.head.message, 'x', sizeof shortRoom.head.message);
    kestrune_read_export(pkg, 9, nullptr, 0, &got, &shortRoom.head);
    EXPECT_STREQ(shortRoom.head.message, "there i");
}

TEST_F(PackageApiFailures, ARecordOfAnOlderSizeIsFilledOnlyUpToIt) {
    const std::string path = dir.pathU8() + "/p.upk";
    ASSERT_TRUE(writeBytes(path, buildPackage(fixtureSpec(805)).bytes));
    Opened opened(path);
    ASSERT_EQ(opened.status, KESTRUNE_OK);
    kestrune_export e;
    // A pattern, not zeros, so that an untouched field can be told from one the library set to 0.
    // It has to come before size is set, since it overwrites the whole record.
    std::memset(&e, 0xAB, sizeof e);
    // The record ends where class_name begins: number and object_name lie before that and are
    // filled, serial_size lies after it and keeps the pattern.
    e.size = offsetof(kestrune_export, class_name);
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_export_info(opened.pkg, 2, &e, &err), KESTRUNE_OK);
    EXPECT_EQ(e.size, offsetof(kestrune_export, class_name));
    EXPECT_EQ(e.number, 2u);
    EXPECT_STREQ(e.object_name, "Rifle_D");
    EXPECT_EQ(e.serial_size, 0xABABABABu) << "a field past the record's size is not written";
    kestrune_summary s{};
    // Too small to be a usable summary at any size the library accepts, so the call fails instead
    // of filling a part.
    s.size = 4;
    EXPECT_EQ(kestrune_summary_get(opened.pkg, &s, &err), KESTRUNE_E_ARGUMENT);

    // The records as they were before the layout and fallback fields: those stay unwritten.
    kestrune_summary old;
    std::memset(&old, 0xAB, sizeof old);
    // file_size lies before layout and must be written, while compression_flags lies beyond it and
    // must keep its pattern.
    old.size = offsetof(kestrune_summary, layout);
    ASSERT_EQ(kestrune_summary_get(opened.pkg, &old, &err), KESTRUNE_OK);
    EXPECT_EQ(old.file_size, fs::file_size(fsPath(path)));
    EXPECT_EQ(old.compression_flags, 0xABABABABu);
    // The call above wrote into this record, so the pattern is laid down again before the second
    // size is tried.
    std::memset(&e, 0xAB, sizeof e);
    e.size = offsetof(kestrune_export, fallback_reason);
    ASSERT_EQ(kestrune_export_info(opened.pkg, 4, &e, &err), KESTRUNE_OK);
    EXPECT_EQ(e.fallback, 1);
    EXPECT_EQ(e.serial_size, 12000u);
    // Covers every byte from fallback_reason to the end of the record, padding included, so a
    // write to any later field shows without naming the fields one by one.
    unsigned char tail[sizeof e - offsetof(kestrune_export, fallback_reason)];
    std::memset(tail, 0xAB, sizeof tail);
    const char* after = reinterpret_cast<const char*>(&e) + offsetof(kestrune_export, fallback_reason);
    EXPECT_EQ(std::memcmp(after, tail, sizeof tail), 0);
}

// The names an unpack into a given folder gives: with a folder long enough that the natural
// names pass the library's limit, every export that has a natural name takes its fallback,
// and the record says why and which name it would have had.
TEST_F(PackageApiFailures, OpenOptionsNameTheFilesForTheFolderGiven) {
    const std::string path = dir.pathU8() + "/p.upk";
    ASSERT_TRUE(writeBytes(path, buildPackage(fixtureSpec(805)).bytes));
    struct Case {
        const char* why;
        // The string lives in the table, so the pointer handed over in the options stays valid for
        // the whole loop.
        std::string folder;   // empty: no options
        int fallback;         // export 2's
    };
    const Case cases[] = {
        {"no options: beside the package", "", 0},
        {"a short folder", dir.pathU8() + "/out", 0},
        {"a folder near the limit", dir.pathU8() + "/" + std::string(220, 'd'), 1},
    };
    for (const Case& c : cases) {
        kestrune_open_options options{};
        options.size = sizeof options;
        // Null stands for the folder beside the package. The first case goes further and passes no
        // options record at all.
        options.unpack_directory = c.folder.empty() ? nullptr : c.folder.c_str();
        kestrune_package* pkg = nullptr;
        kestrune_error err = freshError();
        ASSERT_EQ(kestrune_open_with(path.c_str(), c.folder.empty() ? nullptr : &options, &pkg,
                                     &err),
                  KESTRUNE_OK)
            << c.why << ": " << err.message;
        kestrune_export e{};
        e.size = sizeof e;
        ASSERT_EQ(kestrune_export_info(pkg, 2, &e, &err), KESTRUNE_OK);
        EXPECT_EQ(e.fallback, c.fallback) << c.why << ": " << e.file;
        // The natural name is reported whether or not it is used, and with a backslash between
        // folder and file, while file uses a forward slash.
        EXPECT_STREQ(e.natural_file, "Weapons\\Rifle_D.Texture2D") << c.why;
        // The reason has text exactly when the fallback is taken, so an empty reason and fallback
        // 0 must go together.
        EXPECT_EQ(e.fallback_reason[0] != 0, c.fallback == 1) << c.why << ": " << e.fallback_reason;
        if (!c.fallback) {
            EXPECT_STREQ(e.file, "Weapons/Rifle_D.Texture2D") << c.why;
        }
        // The clash of export 4 with export 2 is a fallback in every folder.
        ASSERT_EQ(kestrune_export_info(pkg, 4, &e, &err), KESTRUNE_OK);
        EXPECT_EQ(e.fallback, 1) << c.why;
        EXPECT_NE(e.fallback_reason[0], 0) << c.why;
        kestrune_close(pkg);
    }
    kestrune_open_options empty{};
    empty.size = sizeof empty;
    // An empty folder name is not read as "beside the package": only null means that, and "" is an
    // argument error that gives no handle.
    empty.unpack_directory = "";
    kestrune_package* pkg = nullptr;
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_open_with(path.c_str(), &empty, &pkg, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(pkg, nullptr);
}

// Every title layout the tool reads, kestrune_open reads too: the summary in the title's
// row, the tables and every export's bytes; a title it refuses is refused with the tool's
// reason (its codec, or its encrypted tables).
TEST_F(PackageApiFailures, TitleLayoutFixturesAreReadInTheirLayout) {
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");   // the compressed ones are expanded
    // Files are named by a running number because a row's name may hold a slash, as 868/18+ does.
    int n = 0;
    for (const TitleFixture& c : titleFixtures()) {
        const std::string why = c.row + ": " + c.why;
        const std::string path = dir.pathU8() + "/t" + std::to_string(n++) + ".upk";
        ASSERT_TRUE(writeBytes(path, titleFixtureBytes(c)));
        Opened opened(path);
        // A refused title gives no handle, so its reason is checked here and the rest of the loop
        // is skipped. Of the refused rows, 868/18+ must name its encrypted tables and any other
        // must name Oodle.
        if (c.refused) {
            EXPECT_EQ(opened.status, KESTRUNE_E_UNSUPPORTED) << why;
            const char* reason = c.row == "868/18+" ? "its tables are encrypted" : "Oodle";
            EXPECT_NE(std::strstr(opened.err.message, reason), nullptr) << why << ": "
                                                                        << opened.err.message;
            continue;
        }
        ASSERT_EQ(opened.status, KESTRUNE_OK) << why << ": " << opened.err.message;
        // The row is looked up again from the two version numbers, so that the description can be
        // compared with the table's own text. Every fixture that opens needs a row here, since the
        // pointer is used below.
        const TitleLayout* row =
            titleLayoutForVersions(c.spec.fileVersion, c.spec.licenseeVersion);
        kestrune_summary s{};
        s.size = sizeof s;
        ASSERT_EQ(kestrune_summary_get(opened.pkg, &s, nullptr), KESTRUNE_OK);
        EXPECT_STREQ(s.layout, c.row.c_str()) << why;
        EXPECT_STREQ(s.layout_description, row->description) << why;
        EXPECT_EQ(s.file_version, c.spec.fileVersion) << why;
        // A method of 0 means the fixture is stored uncompressed, and any other means chunks.
        EXPECT_EQ(s.compression_kind, c.method ? KESTRUNE_COMPRESSION_CHUNKS
                                               : KESTRUNE_COMPRESSION_NONE) << why;
        ASSERT_EQ(kestrune_name_count(opened.pkg), c.spec.names.size()) << why;
        EXPECT_STREQ(kestrune_name(opened.pkg, 4), "ObjectA") << why;
        EXPECT_EQ(kestrune_import_count(opened.pkg), c.spec.imports.size()) << why;
        ASSERT_EQ(kestrune_export_count(opened.pkg), c.spec.exports.size()) << why;
        for (uint32_t k = 1; k <= c.spec.exports.size(); ++k) {
            const std::vector<uint8_t>& want = c.spec.exports[k - 1].data;
            // Sized from the fixture's data and not from an export record, so the read is tested
            // without export_info having been called.
            std::vector<uint8_t> bytes(want.size() + 1);
            size_t got = 0;
            ASSERT_EQ(kestrune_read_export(opened.pkg, k, bytes.data(), bytes.size(), &got,
                                           nullptr),
                      KESTRUNE_OK) << why << " export " << k;
            bytes.resize(got);
            EXPECT_EQ(bytes, want) << why << " export " << k;
        }
    }
}

// The exports' texts are made at the first export_info, after reads that need none of
// them, and kept back to back in blocks: a table large enough to fill many blocks, texts of
// many lengths, object paths of 20 names of 990 characters (longer than a block's share:
// each kept on its own), and each text still the right one afterwards.
TEST_F(PackageApiFailures, ExportTextsOfALargeTableAreEachTheirOwn) {
    PackageSpec spec = fixtureSpec(805);
    // Only the exports are replaced. The fixture's 8 names and its imports stay, so the names
    // added below begin at index 8.
    spec.exports.clear();
    const uint32_t count = 3000;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        const bool longChain = i >= 1200 && i < 1220;
        // The index in front keeps every name different, and the filling varies its length and
        // letter: i = 5 gives "N5_fffff". In the long chain a name has 996 characters, so the path
        // of its last export has 20 * 996 + 19 = 19939.
        std::string name = "N" + std::to_string(i) + "_";
        name.append(longChain ? 990 : i % 97, char('a' + i % 26));
        names.push_back(name);
        spec.names.push_back(BuiltName{name});
        BuiltExport e;
        e.classRef = -1;                                  // Texture2D
        // Under the export before it: chains of three, and one of twenty from 1200.
        const bool top = longChain ? i == 1200 : i % 3 == 0;
        // References to exports count from 1, so the value i means the export at index i - 1, the
        // one just before. For i = 4 that is export 4, at index 3. 0 means no outer.
        e.outerRef = top ? 0 : int32_t(i);
        e.objectName = int32_t(8 + i);
        // From 0 to 49 bytes, so the 64-byte buffer below holds any of them, and every fiftieth
        // export is empty.
        e.data.assign(i % 50, uint8_t(i));
        spec.exports.push_back(e);
    }
    const BuiltPackage plain = buildPackage(spec);
    const std::string path = dir.pathU8() + "/Many.upk";
    ASSERT_TRUE(writeBytes(path, plain.bytes));
    ASSERT_EQ(UPKunpack(dir.join("Many.upk").c_str(), nullptr, 0, nullptr, 0), 0);
    Opened opened(path);
    ASSERT_EQ(opened.status, KESTRUNE_OK) << opened.err.message;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_export_count(opened.pkg), count);
    std::vector<uint8_t> bytes(64);
    size_t got = 0;
    // Only the status is checked in this pass. The contents are compared further down, through the
    // unpacked files.
    for (uint32_t n = 1; n <= count; ++n)
        ASSERT_EQ(kestrune_read_export(opened.pkg, n, bytes.data(), bytes.size(), &got, &err),
                  KESTRUNE_OK) << n << ": " << err.message;
    std::vector<std::string> paths(count);
    for (uint32_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        const uint32_t i = n - 1;
        const bool top = i >= 1200 && i < 1220 ? i == 1200 : i % 3 == 0;
        // Built from the path before it by the same rule as the outer references, so the order of
        // the loop matters. Index 1220 is not a multiple of 3 and so continues from 1219, which
        // gives it a path with the whole long chain in front.
        paths[i] = (top ? "" : paths[i - 1] + ".") + names[i];
        kestrune_export e{};
        e.size = sizeof e;
        ASSERT_EQ(kestrune_export_info(opened.pkg, n, &e, &err), KESTRUNE_OK) << err.message;
        EXPECT_STREQ(e.object_name, names[i].c_str());
        EXPECT_STREQ(e.class_name, "Texture2D");
        ASSERT_EQ(e.object_path, paths[i]);
        EXPECT_EQ(readBytes(dir.pathU8() + "/Many/" + e.file), spec.exports[i].data) << e.file;
    }
}

}  // namespace

namespace {

// KESTRUNE_OPEN_SUMMARY: what a summary shows, without expanding chunks. A chunk-compressed
// package gives its own summary and no tables (and makes no temporary copy); a whole-file
// stream is expanded for the summary inside; a title kestrune refuses opens with its reason;
// an uncompressed package whose export table cannot be read keeps its summary and says why.
TEST_F(TempDirTest, ASummaryOnlyOpenShowsWhatTheSummarySays) {
    const PackageSpec spec = fixtureSpec(805);
    const BuiltPackage plain = buildPackage(spec);
    std::vector<uint8_t> cut = plain.bytes;
    cut.resize(plain.exportOffset + 10);   // the export table ends early
    std::vector<uint8_t> refused;
    for (const TitleFixture& c : titleFixtures())
        if (c.row == "868/18+") refused = titleFixtureBytes(c);
    // Without the 868/18+ row the last case would be an empty file and fail for another reason.
    ASSERT_FALSE(refused.empty());
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
        int kind;
        int tablesRead;
        const char* tablesError;
        // An empty text is found in any string, so the rows with "" ask nothing of the refusal.
        const char* refusal;   // a part of it
    };
    // Tables that were not read are not always an error: the chunk and encrypted rows have 0 with
    // an empty tables_error, and only the cut table has a reason.
    const Case cases[] = {
        {"uncompressed", plain.bytes, KESTRUNE_COMPRESSION_NONE, 1, "", ""},
        {"LZO chunks", fixtureBytes(plain, FixtureKind::kLzoChunks), KESTRUNE_COMPRESSION_CHUNKS,
         0, "", ""},
        {"whole file", fixtureBytes(plain, FixtureKind::kWholeZlib),
         KESTRUNE_COMPRESSION_WHOLE_FILE, 1, "", ""},
        {"export table cut short", cut, KESTRUNE_COMPRESSION_NONE, 0,
         "its export table cannot be read", ""},
        {"encrypted tables", refused, KESTRUNE_COMPRESSION_REFUSED, 0, "",
         "its tables are encrypted"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.pathU8() + "/s" + std::to_string(n++) + ".upk";
        ASSERT_TRUE(writeBytes(path, c.bytes));
        // n has already been raised, so s0.upk goes with tmp1. Each case gets a directory of its
        // own, and what one leaves cannot be laid to another.
        TemporaryDirectory temporary(dir.pathU8() + "/tmp" + std::to_string(n));
        kestrune_open_options options{};
        options.size = sizeof options;
        options.flags = KESTRUNE_OPEN_SUMMARY;
        kestrune_package* pkg = nullptr;
        kestrune_error err = freshError();
        ASSERT_EQ(kestrune_open_with(path.c_str(), &options, &pkg, &err), KESTRUNE_OK)
            << c.why << ": " << err.message;
        kestrune_summary s{};
        s.size = sizeof s;
        ASSERT_EQ(kestrune_summary_get(pkg, &s, nullptr), KESTRUNE_OK);
        EXPECT_EQ(s.compression_kind, c.kind) << c.why;
        EXPECT_EQ(s.tables_read, c.tablesRead) << c.why;
        EXPECT_STREQ(s.tables_error, c.tablesError) << c.why;
        EXPECT_NE(std::strstr(s.refusal, c.refusal), nullptr) << c.why << ": " << s.refusal;
        // For a refused title no counts or offsets are expected, only the refusal and the zero
        // figures below.
        if (c.kind != KESTRUNE_COMPRESSION_REFUSED) {
            EXPECT_EQ(s.export_count, 5u) << c.why << ": the summary's count";
            EXPECT_EQ(s.export_offset, plain.exportOffset) << c.why;
        }
        // The handle itself offers no exports even where tables_read is 1: the count of 5 is found
        // in the summary alone.
        EXPECT_EQ(kestrune_export_count(pkg), 0u) << c.why << ": the figures alone";
        // The total of all exports' data can only be known from the export table, so it is 0 in
        // every case where the tables were not read.
        uint64_t data = 0;
        for (const BuiltExport& e : spec.exports) data += e.data.size();
        EXPECT_EQ(s.export_data_bytes, c.tablesRead ? data : 0u) << c.why;
        if (c.kind == KESTRUNE_COMPRESSION_CHUNKS) {
            // Asked while the handle is still open, which shows that no copy was made at all and
            // not just that one was removed on close.
            EXPECT_TRUE(temporary.empty()) << "chunks are not expanded";
            EXPECT_NE(s.summary_chunk_count, 0u);
            EXPECT_EQ(s.uncompressed_size, plain.bytes.size());
        }
        kestrune_close(pkg);
        EXPECT_TRUE(temporary.empty()) << c.why;
    }
}

}  // namespace
