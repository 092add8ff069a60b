// The writer API on builder-made packages: a save is byte for byte what the tool's patch and
// its repacks give for the same replaced exports (uncompressed and compressed, from a package
// of each kind); bulk data offsets follow a grown or shrunk export unless kept; the refusals
// (a number out of range, a replacement that cannot be read) and a cancel from the progress
// callback leave nothing behind and an old output as it was; a save over the package the
// handle reads; kestrune_patch's stray files.
#include "kestrune/writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "api_fixture.h"
#include "compress/compressed_repack.h"
#include "decompress/package_expand.h"
#include "kestrune.h"
#include "repack/tool_repack.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Export 4 (index 3) begins with a bulk data header whose payload, 64 stored bytes, follows
// it: its offset is the payload's position in the package, which must move when export 3
// before it changes size.
constexpr uint32_t kBulkExport = 3;
constexpr uint32_t kBulkPayload = 64;

void putLe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

uint32_t le32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

BuiltPackage bulkFixture() {
    BuiltPackage plain = buildPackage(fixtureSpec(805));
    size_t at = plain.dataOffset;
    const size_t sizes[] = {300, 9000, 5000};
    for (size_t s : sizes) at += s;
    putLe32At(plain.bytes, at, 0);                       // flags: stored
    putLe32At(plain.bytes, at + 4, kBulkPayload);        // element count
    putLe32At(plain.bytes, at + 8, kBulkPayload);        // size on disk
    putLe32At(plain.bytes, at + 12, uint32_t(at + 16));  // offset: right behind the header
    return plain;
}

struct Handle {
    kestrune_package* pkg = nullptr;
    kestrune_writer* writer = nullptr;
    kestrune_error err = freshError();
    explicit Handle(const std::string& path) {
        EXPECT_EQ(kestrune_open(path.c_str(), &pkg, &err), KESTRUNE_OK) << err.message;
        if (pkg) {
            EXPECT_EQ(kestrune_writer_begin(pkg, &writer, &err), KESTRUNE_OK) << err.message;
        }
    }
    ~Handle() {
        kestrune_writer_free(writer);
        kestrune_close(pkg);
    }
    std::string file(uint32_t number) {
        kestrune_export e{};
        e.size = sizeof e;
        EXPECT_EQ(kestrune_export_info(pkg, number, &e, &err), KESTRUNE_OK);
        return e.file ? e.file : "";
    }
    std::vector<uint8_t> exportBytes(uint32_t number) {
        size_t got = 0;
        kestrune_read_export(pkg, number, nullptr, 0, &got, &err);
        std::vector<uint8_t> bytes(got);
        EXPECT_EQ(kestrune_read_export(pkg, number, bytes.data(), bytes.size(), &got, &err),
                  KESTRUNE_OK);
        return bytes;
    }
};

kestrune_save_options saveOptions(uint32_t method) {
    kestrune_save_options o{};
    o.size = sizeof o;
    o.method = method;
    return o;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fsPath(folder))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The edit of every comparison: export 3 grown by 37 bytes (its own bytes, reversed, and
// more), export 5 (empty) given 50 bytes from a file.
struct Edit {
    std::vector<uint8_t> grown;
    std::vector<uint8_t> filled;
};

Edit makeEdit(Handle& h) {
    Edit edit;
    edit.grown = h.exportBytes(3);
    std::reverse(edit.grown.begin(), edit.grown.end());
    edit.grown.insert(edit.grown.end(), 37, 0x5A);
    edit.filled.assign(50, 0xA5);
    return edit;
}

class WriterKinds : public TempDirTest, public ::testing::WithParamInterface<FixtureCase> {};

// From a package of each kind: the uncompressed save equals kestrune_patch with a mod folder
// of the same two files and the tool's repack of the unpacked tree with them copied in; each
// compressed save equals the tool's compressing repack of that tree with the same settings.
TEST_P(WriterKinds, SavesAreWhatThePatchAndTheRepacksGive) {
    const BuiltPackage plain = bulkFixture();
    const std::string root = dir.pathU8();
    ASSERT_TRUE(writeBytes(root + "/P.upk", fixtureBytes(plain, GetParam().kind)));
    Handle h(root + "/P.upk");
    ASSERT_TRUE(h.writer);
    const Edit edit = makeEdit(h);
    ASSERT_TRUE(writeBytes(root + "/filled.bin", edit.filled));
    ASSERT_EQ(kestrune_writer_replace(h.writer, 3, edit.grown.data(), edit.grown.size(), &h.err),
              KESTRUNE_OK);
    ASSERT_EQ(kestrune_writer_replace_file(h.writer, 5, (root + "/filled.bin").c_str(), &h.err),
              KESTRUNE_OK);

    // The tree the tool would repack: the package's uncompressed form unpacked, the two files
    // copied over.
    ASSERT_TRUE(makeDirectories(root + "/plain"));
    PackageKind kind;
    ExpandError error;
    const int expanded = expandPackageToFile(dir.join("P.upk").c_str(), dir.join("plain/P.upk").c_str(),
                                             &kind, &error);
    ASSERT_TRUE(expanded == kExpandWritten || (expanded == kExpandNothingToDo &&
                                               writeBytes(root + "/plain/P.upk", plain.bytes)));
    ASSERT_EQ(UPKunpack(dir.join("plain/P.upk").c_str(), nullptr, 0, nullptr, 0), 0);
    const std::string tree = root + "/plain/P/";
    ASSERT_TRUE(writeBytes(tree + h.file(3), edit.grown));
    ASSERT_TRUE(writeBytes(tree + h.file(5), edit.filled));
    // And the mod folder for the patch.
    ASSERT_TRUE(makeDirectories(root + "/mod/" + fs::path(h.file(3)).parent_path().string()));
    ASSERT_TRUE(writeBytes(root + "/mod/" + h.file(3), edit.grown));
    ASSERT_TRUE(writeBytes(root + "/mod/" + h.file(5), edit.filled));

    kestrune_save_result res{};
    res.size = sizeof res;
    kestrune_save_options plainSave = saveOptions(KESTRUNE_METHOD_NONE);
    ASSERT_EQ(kestrune_writer_save(h.writer, (root + "/saved.upk").c_str(), &plainSave, &res, &h.err),
              KESTRUNE_OK) << h.err.message;
    ASSERT_EQ(repackMovingOffsets(dir.join("plain/P").c_str(), dir.join("repacked.upk").c_str(), 0,
                                  nullptr), 0);
    kestrune_patch_result patched{};
    patched.size = sizeof patched;
    ASSERT_EQ(kestrune_patch((root + "/P.upk").c_str(), (root + "/mod").c_str(),
                             (root + "/patched.upk").c_str(), nullptr, &patched, &h.err),
              KESTRUNE_OK) << h.err.message;
    EXPECT_EQ(patched.replaced, 2u);
    EXPECT_EQ(patched.expanded, GetParam().kind == FixtureKind::kPlain ? 0 : 1);
    kestrune_patch_result_free(&patched);

    const std::vector<uint8_t> saved = readBytes(root + "/saved.upk");
    EXPECT_EQ(saved, readBytes(root + "/repacked.upk"));
    EXPECT_EQ(saved, readBytes(root + "/patched.upk"));
    EXPECT_EQ(res.uncompressed_size, saved.size());
    EXPECT_EQ(res.file_size, saved.size());
    EXPECT_EQ(res.replaced, 2u);
    EXPECT_GE(res.bulk_moved, 1u);
    EXPECT_EQ(res.backed_up, 0);

    struct Compressed {
        uint32_t method;
        int level;
        int wholeFile;
        uint32_t threads;
        const char* name;
    };
    const Compressed cases[] = {
        {KESTRUNE_METHOD_LZO, KESTRUNE_LEVEL_BEST, 0, 1, "lzo"},
        {KESTRUNE_METHOD_ZLIB, KESTRUNE_LEVEL_FAST, 0, 4, "zlib-fast"},
        {KESTRUNE_METHOD_LZO, KESTRUNE_LEVEL_BEST, 1, 3, "lzo-whole"},
        {KESTRUNE_METHOD_ZLIB, KESTRUNE_LEVEL_BEST, 1, 1, "zlib-whole"},
    };
    for (const Compressed& c : cases) {
        SCOPED_TRACE(c.name);
        kestrune_save_options o = saveOptions(c.method);
        o.level = c.level;
        o.whole_file = c.wholeFile;
        o.threads = c.threads;
        const std::string ours = root + "/" + c.name + ".upk";
        ASSERT_EQ(kestrune_writer_save(h.writer, ours.c_str(), &o, &res, &h.err), KESTRUNE_OK)
            << h.err.message;
        CompressSettings settings;
        settings.method = c.method == KESTRUNE_METHOD_ZLIB ? kCodecZlib : kCodecLzo;
        settings.level = c.level == KESTRUNE_LEVEL_FAST ? kLevelFast : kLevelBest;
        settings.wholeFile = c.wholeFile != 0;
        settings.threads = 2;
        const std::string tools = root + "/" + c.name + "-tool.upk";
        ASSERT_EQ(repackCompressed(dir.join("plain/P").c_str(), k(tools).c_str(), 0, nullptr,
                                   settings, true), 0);
        const std::vector<uint8_t> mine = readBytes(ours);
        EXPECT_EQ(mine, readBytes(tools));
        EXPECT_EQ(res.file_size, mine.size());
        EXPECT_EQ(res.uncompressed_size, saved.size());
        EXPECT_EQ(fileExists(ours + ".uncompressed_size"), c.wholeFile != 0);
        if (c.wholeFile) {
            EXPECT_EQ(readText(ours + ".uncompressed_size"), readText(tools + ".uncompressed_size"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WriterKinds,
    ::testing::Values(FixtureCase{FixtureKind::kPlain, 805, "plain"},
                      FixtureCase{FixtureKind::kLzoChunks, 805, "lzoChunks"},
                      FixtureCase{FixtureKind::kWholeZlib, 805, "wholeZlib"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.label); });

using WriterSave = TempDirTest;

// Export 3 grown or shrunk: the bulk data header of export 4 behind it points at its payload
// in the new package, or, with keep_offsets, holds what it held.
TEST_F(WriterSave, BulkDataOffsetsFollowTheirPayloadUnlessKept) {
    const BuiltPackage plain = bulkFixture();
    const std::string root = dir.pathU8();
    ASSERT_TRUE(writeBytes(root + "/P.upk", plain.bytes));
    Handle h(root + "/P.upk");
    ASSERT_TRUE(h.writer);
    const uint32_t oldOffset = le32At(h.exportBytes(kBulkExport + 1), 12);
    struct Case {
        int delta;
        int keep;
    };
    for (const Case c : {Case{+37, 0}, Case{-1200, 0}, Case{+37, 1}}) {
        SCOPED_TRACE(std::to_string(c.delta) + (c.keep ? " kept" : " moved"));
        std::vector<uint8_t> bytes(size_t(5000 + c.delta), 0x33);
        ASSERT_EQ(kestrune_writer_replace(h.writer, 3, bytes.data(), bytes.size(), &h.err),
                  KESTRUNE_OK);
        kestrune_save_options o = saveOptions(KESTRUNE_METHOD_NONE);
        o.keep_offsets = c.keep;
        kestrune_save_result res{};
        res.size = sizeof res;
        ASSERT_EQ(kestrune_writer_save(h.writer, (root + "/out.upk").c_str(), &o, &res, &h.err),
                  KESTRUNE_OK) << h.err.message;
        Handle out(root + "/out.upk");
        ASSERT_TRUE(out.pkg);
        kestrune_export e{};
        e.size = sizeof e;
        ASSERT_EQ(kestrune_export_info(out.pkg, kBulkExport + 1, &e, &out.err), KESTRUNE_OK);
        const uint32_t offset = le32At(out.exportBytes(kBulkExport + 1), 12);
        if (c.keep) {
            EXPECT_EQ(offset, oldOffset);
            EXPECT_EQ(res.bulk_moved, 0u);
        } else {
            EXPECT_EQ(offset, e.serial_offset + 16);
            EXPECT_EQ(offset, uint32_t(int64_t(oldOffset) + c.delta));
            EXPECT_GE(res.bulk_moved, 1u);
            EXPECT_GE(res.bulk_exports, 1u);
        }
        EXPECT_EQ(out.exportBytes(3), bytes);
    }
}

// Refusals: numbers out of range and replacement files that cannot be read, at the call or
// at the save; bad options. None leaves a file (nor a temporary one) behind.
TEST_F(WriterSave, RefusalsLeaveNothingBehind) {
    const std::string root = dir.pathU8();
    ASSERT_TRUE(writeBytes(root + "/P.upk", buildPackage(fixtureSpec(805)).bytes));
    ASSERT_TRUE(makeDirectories(root + "/out"));
    ASSERT_TRUE(makeDirectories(root + "/folder"));
    Handle h(root + "/P.upk");
    ASSERT_TRUE(h.writer);
    const uint8_t byte = 1;
    EXPECT_EQ(kestrune_writer_replace(h.writer, 0, &byte, 1, &h.err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_writer_replace(h.writer, 6, &byte, 1, &h.err), KESTRUNE_E_ARGUMENT);
    EXPECT_STREQ(h.err.message, "there is no export 6: the package has 5");
    EXPECT_EQ(kestrune_writer_replace(h.writer, 1, nullptr, 1, &h.err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_writer_replace_file(h.writer, 6, (root + "/P.upk").c_str(), &h.err),
              KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_writer_replace_file(h.writer, 2, (root + "/missing.bin").c_str(), &h.err),
              KESTRUNE_E_INPUT);
    EXPECT_NE(std::string(h.err.message).find("missing.bin"), std::string::npos);
    EXPECT_EQ(kestrune_writer_replace_file(h.writer, 2, (root + "/folder").c_str(), &h.err),
              KESTRUNE_E_INPUT);

    struct Bad {
        uint32_t method;
        int level;
        int wholeFile;
    };
    for (const Bad b : {Bad{7, 0, 0}, Bad{KESTRUNE_METHOD_LZO, 9, 0}, Bad{KESTRUNE_METHOD_NONE, 0, 1}}) {
        kestrune_save_options o = saveOptions(b.method);
        o.level = b.level;
        o.whole_file = b.wholeFile;
        EXPECT_EQ(kestrune_writer_save(h.writer, (root + "/out/x.upk").c_str(), &o, nullptr, &h.err),
                  KESTRUNE_E_ARGUMENT);
        EXPECT_NE(h.err.message[0], 0);
    }
    // The output is a folder.
    EXPECT_EQ(kestrune_writer_save(h.writer, (root + "/out").c_str(), nullptr, nullptr, &h.err),
              KESTRUNE_E_OUTPUT);

    // A replacement file there at the call, gone at the save.
    ASSERT_TRUE(writeBytes(root + "/gone.bin", std::vector<uint8_t>(10, 7)));
    ASSERT_EQ(kestrune_writer_replace_file(h.writer, 2, (root + "/gone.bin").c_str(), &h.err),
              KESTRUNE_OK);
    fs::remove(fsPath(root + "/gone.bin"));
    EXPECT_EQ(kestrune_writer_save(h.writer, (root + "/out/x.upk").c_str(), nullptr, nullptr, &h.err),
              KESTRUNE_E_INPUT);
    EXPECT_NE(std::string(h.err.message).find("gone.bin"), std::string::npos) << h.err.message;
    EXPECT_TRUE(entries(root + "/out").empty());

    // Null arguments.
    EXPECT_EQ(kestrune_writer_begin(nullptr, nullptr, &h.err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_writer_save(nullptr, "x", nullptr, nullptr, &h.err), KESTRUNE_E_ARGUMENT);
    EXPECT_EQ(kestrune_writer_save(h.writer, nullptr, nullptr, nullptr, &h.err), KESTRUNE_E_ARGUMENT);
}

// A progress callback that stops at its n-th call, and checks that every call comes from the
// thread that saves, in order.
struct Stopper {
    int stopAt = 0;
    int calls = 0;
    uint64_t lastDone = 0;
    uint64_t total = 0;
    bool wrongThread = false;
    bool backwards = false;
    std::thread::id thread = std::this_thread::get_id();
};

int KESTRUNE_PACKAGE_CALL stopAt(void* context, uint64_t done, uint64_t total, const char*) {
    Stopper* s = static_cast<Stopper*>(context);
    if (std::this_thread::get_id() != s->thread) s->wrongThread = true;
    if (done < s->lastDone || (s->total && total != s->total)) s->backwards = true;
    s->lastDone = done;
    s->total = total;
    return ++s->calls == s->stopAt ? 1 : 0;
}

// A cancel at any call (the first, one while the bytes leave, the last one before the move
// into place) leaves the old output as it was and nothing else; uncompressed and compressed
// on several threads alike.
TEST_F(WriterSave, CancelLeavesTheOldOutputAndNothingElse) {
    // Exports of several MiB, so that the bytes leave in several pieces.
    PackageSpec spec = fixtureSpec(805);
    for (BuiltExport& e : spec.exports)
        if (!e.data.empty()) e.data.resize(e.data.size() * 300, 0x11);
    const std::string root = dir.pathU8();
    ASSERT_TRUE(makeDirectories(root + "/out"));
    ASSERT_TRUE(writeBytes(root + "/P.upk", buildPackage(spec).bytes));
    ASSERT_TRUE(writeText(root + "/out/x.upk", "the old output"));
    Handle h(root + "/P.upk");
    ASSERT_TRUE(h.writer);
    std::vector<uint8_t> bytes(100, 9);
    ASSERT_EQ(kestrune_writer_replace(h.writer, 2, bytes.data(), bytes.size(), &h.err), KESTRUNE_OK);

    struct Variant {
        uint32_t method;
        int wholeFile;
    };
    for (const Variant v : {Variant{KESTRUNE_METHOD_NONE, 0}, Variant{KESTRUNE_METHOD_ZLIB, 0},
                            Variant{KESTRUNE_METHOD_LZO, 1}}) {
        // How many calls a whole save makes.
        Stopper count;
        kestrune_save_options o = saveOptions(v.method);
        o.whole_file = v.wholeFile;
        o.threads = 4;
        o.backup = 1;
        o.progress = stopAt;
        o.progress_context = &count;
        ASSERT_EQ(kestrune_writer_save(h.writer, (root + "/whole.upk").c_str(), &o, nullptr, &h.err),
                  KESTRUNE_OK);
        EXPECT_FALSE(count.wrongThread);
        EXPECT_FALSE(count.backwards);
        EXPECT_EQ(count.lastDone, count.total);
        ASSERT_GE(count.calls, 4);
        for (const int at : {1, 2, count.calls - 1, count.calls}) {
            SCOPED_TRACE("method " + std::to_string(v.method) + (v.wholeFile ? " whole" : "") +
                         ", call " + std::to_string(at));
            Stopper stop;
            stop.stopAt = at;
            o.progress_context = &stop;
            EXPECT_EQ(kestrune_writer_save(h.writer, (root + "/out/x.upk").c_str(), &o, nullptr,
                                           &h.err),
                      KESTRUNE_E_CANCELLED);
            EXPECT_STREQ(h.err.message, "cancelled");
            EXPECT_EQ(stop.calls, at);
            EXPECT_EQ(readText(root + "/out/x.upk"), "the old output");
            EXPECT_EQ(entries(root + "/out"), std::vector<std::string>{"x.upk"});
        }
    }
}

// Saving over the package the handle reads. Where the system lets an open file be replaced,
// the save works, the handle goes on reading the old bytes, and the package opened again holds
// the new ones; where not, the save is refused and the package stays as it was.
TEST_F(WriterSave, SaveOverTheOpenPackage) {
    const std::string root = dir.pathU8();
    const std::vector<uint8_t> original = buildPackage(fixtureSpec(805)).bytes;
    ASSERT_TRUE(writeBytes(root + "/P.upk", original));
    Handle h(root + "/P.upk");
    ASSERT_TRUE(h.writer);
    const std::vector<uint8_t> old2 = h.exportBytes(2);
    std::vector<uint8_t> bytes(777, 0x42);
    ASSERT_EQ(kestrune_writer_replace(h.writer, 2, bytes.data(), bytes.size(), &h.err), KESTRUNE_OK);
    const int status = kestrune_writer_save(h.writer, (root + "/P.upk").c_str(), nullptr, nullptr, &h.err);
#ifdef _WIN32
    EXPECT_EQ(status, KESTRUNE_E_OUTPUT);
    EXPECT_NE(h.err.message[0], 0);
    EXPECT_EQ(readBytes(root + "/P.upk"), original);
#else
    ASSERT_EQ(status, KESTRUNE_OK) << h.err.message;
    EXPECT_EQ(h.exportBytes(2), old2);
    {
        Handle again(root + "/P.upk");
        ASSERT_TRUE(again.pkg);
        EXPECT_EQ(again.exportBytes(2), bytes);
    }
    // The writer reads what the handle read: a second save gives the same package.
    ASSERT_EQ(kestrune_writer_save(h.writer, (root + "/second.upk").c_str(), nullptr, nullptr, &h.err),
              KESTRUNE_OK) << h.err.message;
    EXPECT_EQ(readBytes(root + "/second.upk"), readBytes(root + "/P.upk"));
    // A writer begun now would read another file than its handle: refused.
    kestrune_writer* late = nullptr;
    EXPECT_EQ(kestrune_writer_begin(h.pkg, &late, &h.err), KESTRUNE_E_OPEN);
    EXPECT_EQ(late, nullptr);
#endif
    // Nothing else: no temporary file, no backup.
#ifdef _WIN32
    EXPECT_EQ(entries(root), std::vector<std::string>{"P.upk"});
#else
    EXPECT_EQ(entries(root), (std::vector<std::string>{"P.upk", "second.upk"}));
#endif
}

// kestrune_patch with a file that matches no export: nothing written, the file named; the
// record freed.
TEST_F(WriterSave, PatchNamesTheStrayFiles) {
    const std::string root = dir.pathU8();
    ASSERT_TRUE(writeBytes(root + "/P.upk", buildPackage(fixtureSpec(805)).bytes));
    ASSERT_TRUE(makeDirectories(root + "/mod/Weapons"));
    ASSERT_TRUE(writeText(root + "/mod/Weapons/Nothing.Texture2D", "x"));
    kestrune_patch_result res{};
    res.size = sizeof res;
    kestrune_error err = freshError();
    EXPECT_EQ(kestrune_patch((root + "/P.upk").c_str(), (root + "/mod").c_str(),
                             (root + "/out.upk").c_str(), nullptr, &res, &err),
              KESTRUNE_E_INPUT);
    EXPECT_STREQ(err.message, "1 file of the mod matches no export of the package");
    EXPECT_STREQ(res.error, err.message);
    ASSERT_EQ(res.stray_count, 1u);
    EXPECT_STREQ(res.stray_files[0], "Weapons/Nothing.Texture2D");
    EXPECT_FALSE(fileExists(root + "/out.upk"));
    kestrune_patch_result_free(&res);
    EXPECT_EQ(res.stray_files, nullptr);
    EXPECT_EQ(res.size, sizeof res);
}

}  // namespace
