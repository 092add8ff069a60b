// The operations of the package API (kestrune/convert.h) on builder-made packages: unpack,
// compress and decompress write byte for byte what the library's own unpacking,
// compressing and expanding write for the tool (an input of any kind, every method and
// form); failures carry the
// tool's words and leave nothing; a progress callback that stops the call at any of its
// points leaves nothing behind and the old output as it was; size files beside an output
// follow their packages; two calls on two threads at once.
#include "kestrune/convert.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "api_fixture.h"
#include "compress/package_compress.h"
#include "decompress/package_expand.h"
#include "kestrune.h"
#include "package/package_name.h"
#include "support/test_support.h"
#include "temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// The compressed form as the library's compressing writes it from the uncompressed form.
std::vector<uint8_t> referenceCompress(const std::string& plainPath, const std::string& output,
                                       uint32_t method, bool fast, bool wholeFile) {
    // The number is cast straight to CodecMethod, so this reference holds only as long as the
    // API's method numbers and the library's agree. A caller may pass a KESTRUNE_METHOD_ constant
    // or a plain 2.
    CompressSettings settings;
    settings.method = CodecMethod(method);
    settings.level = fast ? kLevelFast : kLevelBest;
    settings.wholeFile = wholeFile;
    // The reference is made on one thread while the tests ask the API for two or three, so
    // comparing the bytes also shows that the thread count does not change the output.
    settings.threads = 1;
    PackageCompressResult result;
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void. After a failure the function still goes on to read the output, which is why the
    // parameterized test checks that the reference is not empty.
    EXPECT_EQ(compressPackagePath(k(plainPath).c_str(), k(output).c_str(), settings, &result),
              kPackageCompressed);
    return readBytes(output);
}

// The package's uncompressed form as the library's expansion writes it (the tool's
// decompress), or the bytes themselves for an uncompressed one.
std::vector<uint8_t> uncompressedForm(const std::string& root, const std::vector<uint8_t>& bytes) {
    // Both scratch names are fixed, so two calls with the same root must not overlap. The thread
    // test calls this before it starts its threads.
    const std::string in = root + "/form-in.upk", out = root + "/form-out.upk";
    EXPECT_TRUE(writeBytes(in, bytes));
    PackageKind kind;
    ExpandError error;
    const int rc = expandPackageToFile(k(in).c_str(), k(out).c_str(), &kind, &error);
    // Two results are accepted here: the expansion was written, or there was nothing to expand. In
    // the second case the input is already the uncompressed form and is returned unchanged.
    EXPECT_NE(rc, kExpandFailed);
    std::vector<uint8_t> form = rc == kExpandWritten ? readBytes(out) : bytes;
    // The scratch files go again, so that they do not turn up in the caller's directory. The
    // second removal does no harm when no output was written, since removing a missing file just
    // returns false.
    fs::remove(fsPath(in));
    fs::remove(fsPath(out));
    return form;
}

// One row of the compress test: what the input is and how it is to be compressed. The label
// becomes part of the test's name, so it must be unique among the rows and made of letters and
// digits.
struct CompressCase {
    FixtureKind input;
    uint32_t method;
    bool fast;
    bool wholeFile;
    const char* label;
};

class ConvertCompress : public TempDirTest, public ::testing::WithParamInterface<CompressCase> {};

TEST_P(ConvertCompress, WritesWhatTheLibraryWritesForTheTool) {
    const CompressCase c = GetParam();
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    // The expected bytes start from the uncompressed form, not from the input itself. For a
    // compressed input the test therefore requires that the API expands first and then compresses,
    // with the same result as the library's two separate steps.
    const std::vector<uint8_t> form = uncompressedForm(dir.pathU8(), fixtureBytes(plain, c.input));
    const std::string plainPath = dir.pathU8() + "/plain.upk";
    ASSERT_TRUE(writeBytes(plainPath, form));
    const std::vector<uint8_t> expected =
        referenceCompress(plainPath, dir.pathU8() + "/reference.upk", c.method, c.fast, c.wholeFile);
    // Stops here when the reference failed, since comparing with an empty reference further down
    // would prove nothing.
    ASSERT_FALSE(expected.empty());

    // A name beyond ASCII: UTF-8 paths on every platform.
    const std::string input = dir.pathU8() + "/Waffen-\xC3\xBC.upk";
    ASSERT_TRUE(writeBytes(input, fixtureBytes(plain, c.input)));
    // A working folder inside the test's own directory, so that the check near the end can see
    // whether the call left any working files in it.
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    kestrune_compress_options options{};
    // The size field tells the library how much of the record the caller has. Braces zero the
    // rest, which leaves the progress callback unset.
    options.size = sizeof options;
    options.method = c.method;
    options.level = c.fast ? KESTRUNE_LEVEL_FAST : KESTRUNE_LEVEL_BEST;
    options.whole_file = c.wholeFile;
    // Deliberately not the single thread of the reference: the chunks must come out the same
    // however the work is divided.
    options.threads = 3;
    kestrune_compress_result result{};
    result.size = sizeof result;
    kestrune_error err = freshError();
    // With no output path the name is derived from the input and lies beside it: the extension
    // .upk becomes .compressed.upk.
    ASSERT_EQ(kestrune_compress(input.c_str(), nullptr, &options, &result, &err), KESTRUNE_OK)
        << err.message;
    const std::string output = dir.pathU8() + "/Waffen-\xC3\xBC.compressed.upk";
    ASSERT_NE(result.output, nullptr);
    EXPECT_EQ(std::string(result.output), native(output));
    EXPECT_EQ(readBytes(output), expected);
    EXPECT_EQ(result.compressed_size, expected.size());
    EXPECT_EQ(result.uncompressed_size, form.size());
    EXPECT_EQ(result.method, c.method);
    // Says whether the API had to go through an uncompressed form of its own: 0 for the plain
    // input, 1 for the chunked and the whole-file one.
    EXPECT_EQ(result.from_uncompressed_form, c.input == FixtureKind::kPlain ? 0 : 1);
    // Nothing was at the output's place before, so there was nothing to back up.
    EXPECT_EQ(result.backup, nullptr);
    // A whole-file stream has no chunks, and its uncompressed size is kept in a text file beside
    // it, which must match the one written beside the reference. A chunked package reports at
    // least one chunk and no size file.
    if (c.wholeFile) {
        EXPECT_EQ(result.chunk_count, 0u);
        EXPECT_EQ(result.size_file, KESTRUNE_SIZE_FILE_WRITTEN);
        EXPECT_EQ(readText(output + ".uncompressed_size"),
                  readText(dir.pathU8() + "/reference.upk.uncompressed_size"));
    } else {
        EXPECT_GT(result.chunk_count, 0u);
        EXPECT_EQ(result.size_file, KESTRUNE_SIZE_FILE_NONE);
    }
    EXPECT_TRUE(temporary.empty());
    // Freeing also resets the pointer in the record, and that is what lets the second call below
    // find nothing left to free.
    kestrune_compress_result_free(&result);
    EXPECT_EQ(result.output, nullptr);
    kestrune_compress_result_free(&result);   // again: harmless
}

// Plain input is tried with both methods and as a whole file. The two compressed inputs are given
// the other method than their own, so their data cannot simply be copied through.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConvertCompress,
    ::testing::Values(CompressCase{FixtureKind::kPlain, KESTRUNE_METHOD_LZO, false, false, "PlainToLzo"},
                      CompressCase{FixtureKind::kPlain, KESTRUNE_METHOD_ZLIB, true, false, "PlainToZlibFast"},
                      CompressCase{FixtureKind::kPlain, KESTRUNE_METHOD_LZO, false, true, "PlainToWholeLzo"},
                      CompressCase{FixtureKind::kZlibChunks, KESTRUNE_METHOD_LZO, false, false, "ZlibToLzo"},
                      CompressCase{FixtureKind::kWholeLzo, KESTRUNE_METHOD_ZLIB, false, true, "WholeToWholeZlib"}),
    [](const ::testing::TestParamInfo<CompressCase>& info) { return std::string(info.param.label); });

// Runs once for each compressed kind in the list below. The plain kind is left out because it has
// nothing to expand and is covered by a test of its own.
class ConvertDecompress : public TempDirTest, public ::testing::WithParamInterface<FixtureKind> {};

TEST_P(ConvertDecompress, WritesTheExpansion) {
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    const std::string input = dir.pathU8() + "/Core.upk";
    ASSERT_TRUE(writeBytes(input, fixtureBytes(plain, GetParam())));
    const std::string reference = dir.pathU8() + "/reference.upk";
    PackageKind kind;
    ExpandError error;
    // Must report that it wrote a file: each kind in this suite is compressed, so any other result
    // means that the fixture or the expansion is wrong.
    ASSERT_EQ(expandPackageToFile(k(input).c_str(), k(reference).c_str(), &kind, &error),
              kExpandWritten);
    const std::vector<uint8_t> expected = readBytes(reference);
    ASSERT_FALSE(expected.empty());

    kestrune_decompress_result result{};
    result.size = sizeof result;
    kestrune_error err = freshError();
    // Output path and options are both null. The name is then derived as for compressing, here
    // from Core.upk to Core.uncompressed.upk, and the defaults apply.
    ASSERT_EQ(kestrune_decompress(input.c_str(), nullptr, nullptr, &result, &err), KESTRUNE_OK)
        << err.message;
    EXPECT_EQ(result.written, 1);
    const std::string output = dir.pathU8() + "/Core.uncompressed.upk";
    ASSERT_NE(result.output, nullptr);
    EXPECT_EQ(std::string(result.output), native(output));
    EXPECT_EQ(readBytes(output), expected);
    EXPECT_EQ(result.output_size, expected.size());
    // The input size is that of the compressed file on disk, while the output size above is that
    // of the expansion.
    EXPECT_EQ(result.input_size, fixtureBytes(plain, GetParam()).size());
    // The four kinds are two forms times two methods. Whole zlib, for example, must be reported as
    // a whole file here and as zlib in the check after it.
    const bool whole = GetParam() == FixtureKind::kWholeLzo || GetParam() == FixtureKind::kWholeZlib;
    EXPECT_EQ(result.kind, whole ? KESTRUNE_COMPRESSION_WHOLE_FILE : KESTRUNE_COMPRESSION_CHUNKS);
    EXPECT_EQ(result.method, GetParam() == FixtureKind::kZlibChunks || GetParam() == FixtureKind::kWholeZlib
                                 ? uint32_t(KESTRUNE_METHOD_ZLIB)
                                 : uint32_t(KESTRUNE_METHOD_LZO));
    kestrune_decompress_result_free(&result);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConvertDecompress,
                         ::testing::Values(FixtureKind::kLzoChunks, FixtureKind::kZlibChunks,
                                           FixtureKind::kWholeLzo, FixtureKind::kWholeZlib));

TEST_F(TempDirTest, DecompressOfAnUncompressedPackageWritesNothing) {
    const std::string input = dir.pathU8() + "/Core.upk";
    ASSERT_TRUE(writeBytes(input, buildPackage(fixtureSpec(868)).bytes));
    // Taken after the input is written and before the call, so that any file added, removed or
    // changed in the directory makes the comparison at the end fail.
    const auto before = snapshot(dir.pathU8());
    kestrune_decompress_result result{};
    result.size = sizeof result;
    kestrune_error err = freshError();
    // Having nothing to expand is a success, not an error. Callers learn of it from the written
    // field, which is 0, and must not count on an output path.
    ASSERT_EQ(kestrune_decompress(input.c_str(), nullptr, nullptr, &result, &err), KESTRUNE_OK);
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.output, nullptr);
    EXPECT_EQ(result.kind, KESTRUNE_COMPRESSION_NONE);
    EXPECT_EQ(snapshot(dir.pathU8()), before);
}

// --- Failures --------------------------------------------------------------------------------

struct FailureCase {
    // Shown in the trace only. Labels may repeat between rows, because the loop adds which of the
    // two operations was run.
    const char* label;
    bool compress;            // else decompress
    // An empty vector means that no file is created at all, which is how the rows for a missing
    // package are made.
    std::vector<uint8_t> bytes;   // the input; empty: none
    // Passes the input's own path as the output, to check that the package is refused as its own
    // target.
    bool outputIsInput;
    // Read for the compress rows alone. The decompress rows put 0 there, and in a compress row 0
    // stands for no method chosen.
    uint32_t method;
    // Expected twice: as the return value of the call and as the code in the error record.
    int status;
    std::string message;      // the whole message, or its start when it ends in "..."
};

TEST(ConvertFailures, SayTheToolsWordsAndLeaveNothing) {
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    std::vector<uint8_t> truncated = plain.bytes;
    // The file keeps its header and tables and just loses its last 100 bytes. The error is
    // therefore found while checking the exports, and the message names export 4.
    truncated.resize(truncated.size() - 100);   // the last export's data run past the end
    std::vector<uint8_t> damagedZlib = fixtureBytes(plain, FixtureKind::kZlibChunks);
    // Changes 300 bytes, from 600 to 300 before the end, and leaves the length and the last 300
    // bytes alone. XOR with a nonzero value alters every byte it touches, so none of them keeps
    // its old value by chance.
    for (size_t i = damagedZlib.size() - 600; i < damagedZlib.size() - 300; ++i) damagedZlib[i] ^= 0x5A;
    const std::vector<uint8_t> notPackage(64, 'x');
    const FailureCase cases[] = {
        {"missing", true, {}, false, 2, KESTRUNE_E_OPEN,
         "cannot open package: No such file or directory"},
        {"missing", false, {}, false, 0, KESTRUNE_E_OPEN,
         "cannot open package: No such file or directory"},
        {"not a package", true, notPackage, false, 2, KESTRUNE_E_NOT_PACKAGE,
         "not a package: the file does not begin with the package tag"},
        {"not a package", false, notPackage, false, 0, KESTRUNE_E_NOT_PACKAGE,
         "not a package: the file does not begin with the package tag"},
        {"damaged", true, truncated, false, 2, KESTRUNE_E_DAMAGED, "damaged package: export 4..."},
        {"damaged zlib", false, damagedZlib, false, 0, KESTRUNE_E_DAMAGED, "damaged zlib data..."},
        {"damaged zlib", true, damagedZlib, false, 2, KESTRUNE_E_DAMAGED, "damaged zlib data..."},
        {"standard layout, no method", true, plain.bytes, false, 0, KESTRUNE_E_ARGUMENT,
         "needs --method lzo or --method zlib (only a package in another title's layout has a "
         "codec of its own)"},
        {"onto itself", true, plain.bytes, true, 2, KESTRUNE_E_OUTPUT,
         "the output would replace the package itself"},
        {"onto itself", false, fixtureBytes(plain, FixtureKind::kLzoChunks), true, 0,
         KESTRUNE_E_OUTPUT, "its output would replace the package itself"},
    };
    // Each row gets a new directory of its own, so that nothing from one failure can influence the
    // next.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.compress ? " (compress)" : " (decompress)"));
        TempDir dir;
        TemporaryDirectory temporary(dir.pathU8() + "/tmp");
        const std::string input = dir.pathU8() + "/Core.upk";
        // Without this test the missing package would be written as an empty file, and the call
        // would fail for another reason than the one expected.
        if (!c.bytes.empty()) {
            ASSERT_TRUE(writeBytes(input, c.bytes));
        }
        const std::string output = c.outputIsInput ? input : dir.pathU8() + "/out.upk";
        // The working folder lies under this directory, so the one snapshot covers the input, the
        // output's place and any leftover working files.
        const auto before = snapshot(dir.pathU8());
        kestrune_error err = freshError();
        int status;
        if (c.compress) {
            kestrune_compress_options options{};
            options.size = sizeof options;
            options.method = c.method;
            kestrune_compress_result result{};
            result.size = sizeof result;
            status = kestrune_compress(input.c_str(), output.c_str(), &options, &result, &err);
            // After a failure the record holds no text, so the caller has nothing to free. The
            // decompress branch expects the same.
            EXPECT_EQ(result.output, nullptr);
        } else {
            kestrune_decompress_result result{};
            result.size = sizeof result;
            status = kestrune_decompress(input.c_str(), output.c_str(), nullptr, &result, &err);
            EXPECT_EQ(result.output, nullptr);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err.code, c.status);
        const std::string message = err.message;
        // A trailing "..." asks for a comparison of the start only. "damaged zlib data..." has 20
        // characters, so the first 17 of each message are compared. The test for more than 3
        // characters comes first because the subtraction is unsigned and would wrap on a shorter
        // text.
        if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0)
            EXPECT_EQ(message.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3))
                << message;
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(snapshot(dir.pathU8()), before);
    }
}

TEST(ConvertFailures, RefusesBadArguments) {
    kestrune_error err = freshError();
    // Null for the path, the options and the result at once must come back as an error code and
    // not as a crash.
    EXPECT_EQ(kestrune_compress(nullptr, nullptr, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
    // Here the error record is null too, so the library has to return the code without a place to
    // put its message.
    EXPECT_EQ(kestrune_decompress(nullptr, nullptr, nullptr, nullptr, nullptr), KESTRUNE_E_ARGUMENT);
    kestrune_compress_options options{};
    options.size = sizeof options;
    options.method = 4;   // a codec that is only ever read
    // The test creates no x.upk, yet the answer is about the argument and not about opening a
    // file: the method is refused before the package matters.
    EXPECT_EQ(kestrune_compress("x.upk", nullptr, &options, nullptr, &err), KESTRUNE_E_ARGUMENT);
    EXPECT_STREQ(err.message, "the method is neither zlib nor LZO");
    // The byte C3 opens a two-byte UTF-8 sequence, whose second byte must lie between 80 and BF.
    // The bracket is 28, so the path is not valid UTF-8.
    const char notUtf8[] = {'\xC3', '(', 0};
    EXPECT_EQ(kestrune_decompress(notUtf8, nullptr, nullptr, nullptr, &err), KESTRUNE_E_ARGUMENT);
}

// --- Cancelling ------------------------------------------------------------------------------

// Says stop at its call number `stopAt` (from 1); counts the calls and notes their thread.
struct Stopper {
    // The default 0 means that it does not stop, because the counter is already 1 when the first
    // comparison is made.
    int stopAt = 0;
    int calls = 0;
    bool otherThread = false;
    // Set when the object is created, so a Stopper must be created on the same thread that then
    // makes the API call.
    std::thread::id caller = std::this_thread::get_id();
    static int KESTRUNE_PACKAGE_CALL ask(void* context, uint64_t, uint64_t, const char*) {
        Stopper* s = static_cast<Stopper*>(context);
        // The operations may use several worker threads, but the callback has to come on the
        // thread that made the call. The flag remembers a breach, since the callback has no direct
        // way to end the test.
        if (std::this_thread::get_id() != s->caller) s->otherThread = true;
        // Counts first and compares after. With stopAt 2 the first call returns 0 and the second
        // returns 1. Any later call would return 0 again but still raise the count, which the
        // caller checks.
        return ++s->calls == s->stopAt ? 1 : 0;
    }
};

// Runs the operation with the callback stopping it at each of its calls in turn: every
// stopped call is KESTRUNE_E_CANCELLED and leaves the directory (an old output included)
// and the temporary directory as they were. The run that is not stopped writes the output.
// An unpack has no old output (`output` empty): its tree is removed again after the run
// that is not stopped.
template <typename Run>
void cancelAtEveryPoint(const std::string& root, const std::string& output, Run run) {
    // Lies under root, so each snapshot of root also shows what an operation left in its working
    // folder.
    TemporaryDirectory temporary(root + "/tmp");
    if (!output.empty()) {
        ASSERT_TRUE(writeText(output, "the old output"));
    }
    const auto before = snapshot(root);
    Stopper counting;
    // A first run without a stop finds out how often the callback is asked. The loop below relies
    // on a repeated run with the same input asking just as often.
    ASSERT_EQ(run(&counting), KESTRUNE_OK);
    EXPECT_FALSE(counting.otherThread);
    ASSERT_GE(counting.calls, 3);   // the start, the work, its end
    if (output.empty()) {
        // Removes whatever the successful run added. The loop walks a finished listing, so
        // deleting while it runs is harmless, and so is an entry inside a directory already
        // deleted: remove_all does nothing for a path that does not exist.
        for (const auto& entry : snapshot(root))
            if (!before.count(entry.first)) fs::remove_all(fsPath(root + "/" + entry.first));
    } else {
        // The backup must exist, because the successful run found an old output in its place. It
        // is removed so that the stopped runs start from the same state as the first.
        ASSERT_TRUE(fs::remove(fsPath(output + ".bak")));
        // Not asserted, because the file is there only after a whole-file compress.
        fs::remove(fsPath(output + ".uncompressed_size"));
        ASSERT_TRUE(writeText(output, "the old output"));
    }
    // Confirms that the clean-up restored the starting state. Otherwise each comparison in the
    // loop would fail for a reason that has nothing to do with cancelling.
    ASSERT_EQ(snapshot(root), before);
    // Covers the first call, made before any work is done, through to the last one. A run that
    // gets its stop at the final call must still undo everything.
    for (int stop = 1; stop <= counting.calls; ++stop) {
        SCOPED_TRACE("stopped at call " + std::to_string(stop) + " of " +
                     std::to_string(counting.calls));
        Stopper stopper;
        // A new object for each run, since the count has to start from 0 again.
        stopper.stopAt = stop;
        EXPECT_EQ(run(&stopper), KESTRUNE_E_CANCELLED);
        EXPECT_EQ(stopper.calls, stop);   // not asked again once it said stop
        // Compared with the state before the first run, not with the previous round, so leftovers
        // cannot build up unnoticed from one stop to the next.
        EXPECT_EQ(snapshot(root), before);
    }
}

TEST_F(TempDirTest, CompressCancelledAtAnyPointLeavesNothing) {
    // Larger than one read piece of the compressing loop, so that it asks several times.
    PackageSpec spec = fixtureSpec(868);
    // Shifting 3 left by 20 gives 3,145,728 bytes, or 3 MiB.
    spec.exports[3].data.assign(3u << 20, 0);
    // The product is formed before the shift, so the value rises by one about every four bytes:
    // positions 0 to 4 give 0, position 5 gives 155 >> 7 = 1. The cast wraps it at 256. The data
    // are neither constant nor random, and they are the same on every run.
    for (size_t i = 0; i < spec.exports[3].data.size(); ++i) spec.exports[3].data[i] = uint8_t(i * 31 >> 7);
    const BuiltPackage plain = buildPackage(spec);
    const std::string input = dir.pathU8() + "/Core.upk";
    // The input is itself compressed, so the calls that can be stopped include those made while it
    // is being expanded.
    ASSERT_TRUE(writeBytes(input, fixtureBytes(plain, FixtureKind::kZlibChunks)));
    const std::string output = dir.pathU8() + "/Out.upk";
    for (int whole = 0; whole <= 1; ++whole) {
        SCOPED_TRACE(whole ? "whole file" : "chunks");
        cancelAtEveryPoint(dir.pathU8(), output, [&](Stopper* stopper) {
            kestrune_compress_options options{};
            options.size = sizeof options;
            options.method = KESTRUNE_METHOD_LZO;
            options.whole_file = whole;
            options.threads = 4;
            options.progress = Stopper::ask;
            options.progress_context = stopper;
            kestrune_compress_result result{};
            result.size = sizeof result;
            kestrune_error err = freshError();
            const int status = kestrune_compress(input.c_str(), output.c_str(), &options, &result, &err);
            // Called after cancelled runs as well as successful ones. The record was zeroed above,
            // so a run that filled in no text leaves nothing to free.
            kestrune_compress_result_free(&result);
            return status;
        });
        // Clears the output's place for the second round, in which cancelAtEveryPoint writes its
        // old output again.
        fs::remove(fsPath(output + ".uncompressed_size"));
        fs::remove(fsPath(output));
    }
}

TEST_F(TempDirTest, DecompressCancelledAtAnyPointLeavesNothing) {
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    const std::string input = dir.pathU8() + "/Core.upk";
    ASSERT_TRUE(writeBytes(input, fixtureBytes(plain, FixtureKind::kWholeZlib)));
    const std::string output = dir.pathU8() + "/Out.upk";
    // The same procedure as for compressing, with an old output in place, so a stopped decompress
    // must leave that file's text unchanged as well.
    cancelAtEveryPoint(dir.pathU8(), output, [&](Stopper* stopper) {
        kestrune_decompress_options options{};
        options.size = sizeof options;
        options.progress = Stopper::ask;
        options.progress_context = stopper;
        kestrune_decompress_result result{};
        result.size = sizeof result;
        kestrune_error err = freshError();
        const int status = kestrune_decompress(input.c_str(), output.c_str(), &options, &result, &err);
        kestrune_decompress_result_free(&result);
        return status;
    });
}

// --- Outputs already there -------------------------------------------------------------------

// An existing output is kept as .bak, and a size file beside it that would make a game read
// the new (not whole-file) package as a stream is moved out of the way; with an older
// .bak of it the size file goes.
TEST_F(TempDirTest, OldOutputAndItsSizeFileAreMovedAside) {
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    const std::string input = dir.pathU8() + "/Core.upk";
    ASSERT_TRUE(writeBytes(input, fixtureBytes(plain, FixtureKind::kWholeLzo)));
    const std::string output = dir.pathU8() + "/Out.upk";
    const std::string sizeFile = output + ".uncompressed_size";
    // The first round has no older backup of the size file and the second has one. The two take
    // different paths: the size file is renamed, or it is deleted.
    for (int olderBackup = 0; olderBackup <= 1; ++olderBackup) {
        SCOPED_TRACE(olderBackup ? "an older size file backup" : "no older backup");
        // Removes the backup made in the previous round. If it stayed, the second round would make
        // no new backup and the checks of the backup below would fail.
        fs::remove(fsPath(output + ".bak"));
        ASSERT_TRUE(writeText(output, "old"));
        ASSERT_TRUE(writeText(sizeFile, "12345"));
        if (olderBackup) {
            ASSERT_TRUE(writeText(sizeFile + ".bak", "999"));
        } else {
            fs::remove(fsPath(sizeFile + ".bak"));
        }
        kestrune_decompress_result result{};
        result.size = sizeof result;
        kestrune_error err = freshError();
        ASSERT_EQ(kestrune_decompress(input.c_str(), output.c_str(), nullptr, &result, &err),
                  KESTRUNE_OK) << err.message;
        // The whole-file form was made from this same package, so expanding it has to give back
        // the builder's bytes exactly.
        EXPECT_EQ(readBytes(output), plain.bytes);
        EXPECT_EQ(readText(output + ".bak"), "old");
        ASSERT_NE(result.backup, nullptr);
        EXPECT_EQ(std::string(result.backup), output + ".bak");
        EXPECT_FALSE(fileExists(sizeFile));
        // In the first round 12345 moves into the backup. In the second the backup already holds
        // 999 and keeps it, so 12345 is gone. The size_file field tells the two apart as kept and
        // removed.
        EXPECT_EQ(readText(sizeFile + ".bak"), olderBackup ? "999" : "12345");
        EXPECT_EQ(result.size_file, olderBackup ? KESTRUNE_SIZE_FILE_REMOVED : KESTRUNE_SIZE_FILE_KEPT);
        kestrune_decompress_result_free(&result);
    }
    // A backup of the output already there is never replaced: the output is, and the call
    // says it made no backup.
    ASSERT_TRUE(writeText(output, "newer"));
    kestrune_compress_options options{};
    options.size = sizeof options;
    options.method = KESTRUNE_METHOD_LZO;
    kestrune_compress_result result{};
    result.size = sizeof result;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_compress(input.c_str(), output.c_str(), &options, &result, &err), KESTRUNE_OK);
    // The backup from the last round is still there with its first content, so the text "newer"
    // was replaced without a copy. The null backup pointer is how the caller can tell.
    EXPECT_EQ(readText(output + ".bak"), "old");
    EXPECT_EQ(result.backup, nullptr);
    EXPECT_NE(readText(output), "newer");
    kestrune_compress_result_free(&result);
}

// A result record of an older, smaller size gets only what it has room for (and no text
// it could not free is kept: the leak checker would see it).
TEST_F(TempDirTest, SmallerResultRecords) {
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    const std::string input = dir.pathU8() + "/Core.upk";
    ASSERT_TRUE(writeBytes(input, plain.bytes));
    kestrune_compress_result result;
    // Fills the record with a nonzero pattern, so that a field the library leaves alone can be
    // recognised, and a pointer in it is not null.
    std::memset(&result, 0x7F, sizeof result);
    // The record is declared to end just before the backup field. Whatever lies from there on
    // belongs to the caller and must be neither written nor freed.
    result.size = offsetof(kestrune_compress_result, backup);
    kestrune_compress_options options{};
    options.size = offsetof(kestrune_compress_options, threads);   // method, level, whole_file
    options.method = KESTRUNE_METHOD_ZLIB;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_compress(input.c_str(), nullptr, &options, &result, &err), KESTRUNE_OK);
    ASSERT_NE(result.output, nullptr);
    EXPECT_EQ(std::string(result.output), native(dir.pathU8() + "/Core.compressed.upk"));
    char* const* backup = &result.backup;
    EXPECT_NE(*backup, nullptr);   // not the library's to fill: as the caller left it
    // The free has to respect the size as well. The backup field still holds the fill pattern,
    // which is not an address that came from an allocation, so passing it on to be freed would
    // corrupt memory or crash.
    kestrune_compress_result_free(&result);
    EXPECT_EQ(result.output, nullptr);
}

// --- Threads ---------------------------------------------------------------------------------

TEST_F(TempDirTest, OperationsOnSeveralThreadsAtOnce) {
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    const std::string a = dir.pathU8() + "/A.upk";
    const std::string b = dir.pathU8() + "/B.upk";
    ASSERT_TRUE(writeBytes(a, fixtureBytes(plain, FixtureKind::kWholeZlib)));
    ASSERT_TRUE(writeBytes(b, fixtureBytes(plain, FixtureKind::kLzoChunks)));
    ASSERT_TRUE(writeBytes(dir.pathU8() + "/plain.upk", plain.bytes));
    // Both expected results are finished before any thread starts. The threads then only read
    // them, so they need no lock.
    const std::vector<uint8_t> lzo =
        referenceCompress(dir.pathU8() + "/plain.upk", dir.pathU8() + "/reference.upk", 2, false, false);
    const std::vector<uint8_t> expanded =
        uncompressedForm(dir.pathU8(), fixtureBytes(plain, FixtureKind::kLzoChunks));
    // Each thread writes to its own array, and the arrays are read after the joins. The outcome is
    // collected this way so that the checks run on the test's own thread.
    int statusA[8], statusB[8];
    std::thread one([&] {
        for (int i = 0; i < 8; ++i) {
            kestrune_compress_options options{};
            options.size = sizeof options;
            options.method = KESTRUNE_METHOD_LZO;
            options.threads = 2;
            kestrune_error err = freshError();
            statusA[i] = kestrune_compress(a.c_str(), (a + ".out").c_str(), &options, nullptr, &err);
            // A call that reports success but wrote other bytes is noted as 1, so the check
            // against KESTRUNE_OK at the end catches it too.
            if (statusA[i] == KESTRUNE_OK && readBytes(a + ".out") != lzo) statusA[i] = 1;
            // Every round starts with the output's place free. The backup is removed too, although
            // it would appear only if an earlier output had been left behind.
            fs::remove(fsPath(a + ".out"));
            fs::remove(fsPath(a + ".out.bak"));
        }
    });
    std::thread two([&] {
        for (int i = 0; i < 8; ++i) {
            kestrune_error err = freshError();
            // Options and result are both null here: a caller who wants just the file may leave
            // them out.
            statusB[i] = kestrune_decompress(b.c_str(), (b + ".out").c_str(), nullptr, nullptr, &err);
            if (statusB[i] == KESTRUNE_OK && readBytes(b + ".out") != expanded) statusB[i] = 1;
            fs::remove(fsPath(b + ".out"));
            fs::remove(fsPath(b + ".out.bak"));
        }
    });
    // And an unpack beside them, of a third package, into a place of its own each time.
    const std::string c = dir.pathU8() + "/C.upk";
    ASSERT_TRUE(writeBytes(c, fixtureBytes(plain, FixtureKind::kZlibChunks)));
    int statusC[8];
    std::thread three([&] {
        for (int i = 0; i < 8; ++i) {
            kestrune_unpack_result result{};
            result.size = sizeof result;
            kestrune_error err = freshError();
            // A new destination for each round, because an unpack refuses a tree that exists and
            // is not empty. The one-digit numbers keep the paths equally long, so that the chosen
            // names can be compared between rounds.
            const std::string dest = dir.pathU8() + "/trees/" + std::to_string(i);
            statusC[i] = kestrune_unpack(c.c_str(), dest.c_str(), nullptr, &result, &err);
            if (statusC[i] == KESTRUNE_OK && result.exports_written != 5) statusC[i] = 1;
            kestrune_unpack_result_free(&result);
        }
    });
    one.join();
    two.join();
    three.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(statusA[i], KESTRUNE_OK) << i;
        EXPECT_EQ(statusB[i], KESTRUNE_OK) << i;
        EXPECT_EQ(statusC[i], KESTRUNE_OK) << i;
        // Round 0 serves as the reference, and each later tree must have the same files and
        // contents. A tree mixed up with another thread's work would differ.
        if (i > 0) {
            EXPECT_EQ(snapshot(dir.pathU8() + "/trees/" + std::to_string(i) + "/C"),
                      snapshot(dir.pathU8() + "/trees/0/C"));
        }
    }
}

// --- Unpack ----------------------------------------------------------------------------------

// The tree the tool's unpack makes: the library's unpack (in the tool's child process, here
// in this one) of the package, or of its expanded copy under the same name for a kind the
// library does not expand itself (zlib chunks, a whole-file stream), and the package's file
// name kept in the tree.
void referenceUnpack(const std::string& package, const std::string* dest, bool detailLogs,
                     const std::string& work) {
    std::string read = package;
    const std::string name = fsPath(package).filename().string();
    if (readBytes(package).size() > 0) {
        PackageKind kind;
        ExpandError error;
        makeDirectories(work);
        // The copy keeps the package's file name, because the tree's directory is named after the
        // file that is read.
        const std::string copy = work + "/" + name;
        // A zlib-chunked package is expanded and then read from the copy. LZO chunks are expanded
        // too, but the copy is dropped and the original is read. For a plain package no expansion
        // is written, so the original is read as well.
        const int rc = expandPackageToFile(k(package).c_str(), k(copy).c_str(), &kind, &error);
        // The library expands LZO chunks itself; the tool expands every other kind first.
        if (rc == kExpandWritten && !(kind.kind == kPackageChunks && kind.method == 2)) read = copy;
        else fs::remove(fsPath(copy));
    }
    // Without a destination the tree goes beside the package, into the package's own directory.
    const std::string target = dest ? *dest : fsPath(package).parent_path().string();
    // Waffen-ü.upk gives the directory name Waffen-ü. A name without a dot would be kept whole,
    // since a count of npos takes everything.
    const std::string stem = name.substr(0, name.rfind('.'));
    const KString into = k(target);
    makeDirectories(target);   // the tool makes the levels above the tree
    // A null destination makes the library unpack beside the file it reads. That is right for the
    // original, but for the copy the tree would end up in the work folder, so the target is then
    // passed explicitly.
    ASSERT_EQ(UPKunpack(k(read).c_str(), dest || read != package ? into.c_str() : nullptr, 0,
                        nullptr, detailLogs ? 1 : 0),
              0);
    // Comes after the unpack, because the name is written into the tree's directory, which has to
    // exist by then.
    ASSERT_EQ(writePackageName(k(target + "/" + stem), k(name)), 0);
    fs::remove_all(fsPath(work));
}

// One row of the unpack test. With dest set, the tree goes into a given directory that does not
// exist yet; without it, beside the package.
struct UnpackCase {
    FixtureKind kind;
    bool dest;
    bool detailLogs;
    const char* label;
};

class ConvertUnpack : public TempDirTest, public ::testing::WithParamInterface<UnpackCase> {};

TEST_P(ConvertUnpack, MakesTheToolsTree) {
    const UnpackCase c = GetParam();
    const std::vector<uint8_t> bytes = fixtureBytes(buildPackage(fixtureSpec(868)), c.kind);
    // Two places of the same length: the names an unpack chooses depend on it.
    const std::string name = "Waffen-\xC3\xBC.upk";
    // The reference unpacks under /a and the API under /b, from identical input files with
    // identical names.
    for (const char* side : {"/a", "/b"}) {
        ASSERT_TRUE(makeDirectories(dir.pathU8() + side));
        ASSERT_TRUE(writeBytes(dir.pathU8() + side + "/" + name, bytes));
    }
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    // Neither level of this path exists beforehand, so both sides also have to create the
    // directories above the tree.
    const std::string refDest = dir.pathU8() + "/a/out/deeper";
    referenceUnpack(dir.pathU8() + "/a/" + name, c.dest ? &refDest : nullptr, c.detailLogs,
                    dir.pathU8() + "/work");
    const std::string refTree = c.dest ? refDest + "/Waffen-\xC3\xBC" : dir.pathU8() + "/a/Waffen-\xC3\xBC";
    const std::string dest = dir.pathU8() + "/b/out/deeper";
    kestrune_unpack_options options{};
    options.size = sizeof options;
    options.detail_logs = c.detailLogs;
    kestrune_unpack_result result{};
    result.size = sizeof result;
    kestrune_error err = freshError();
    const std::string input = dir.pathU8() + "/b/" + name;
    ASSERT_EQ(kestrune_unpack(input.c_str(), c.dest ? dest.c_str() : nullptr, &options, &result, &err),
              KESTRUNE_OK) << err.message;
    const std::string tree = c.dest ? dest + "/Waffen-\xC3\xBC" : dir.pathU8() + "/b/Waffen-\xC3\xBC";
    ASSERT_NE(result.directory, nullptr);
    EXPECT_EQ(std::string(result.directory), native(tree));
    EXPECT_EQ(result.exports_written, 5u);
    EXPECT_EQ(result.fallback_names, 1u);
    // The snapshot is taken relative to the tree, so the two sides can be compared although they
    // lie in different places.
    const auto expected = snapshot(refTree);
    EXPECT_EQ(snapshot(tree), expected);
    // Guards the comparison above, which two empty trees would also pass: the reference must
    // contain the package information and the kept file name.
    EXPECT_TRUE(expected.count(".UPKpkginfo") && expected.count(".UPKpkgname"));
    EXPECT_EQ(expected.count("NameTable.Log"), c.detailLogs ? 1u : 0u);
    // Nothing of the working files may remain, including the expanded copy that a zlib or
    // whole-file package needs.
    EXPECT_TRUE(temporary.empty());
    kestrune_unpack_result_free(&result);
    EXPECT_EQ(result.directory, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvertUnpack,
    ::testing::Values(UnpackCase{FixtureKind::kPlain, false, false, "PlainBeside"},
                      UnpackCase{FixtureKind::kPlain, true, true, "PlainIntoDestWithLogs"},
                      UnpackCase{FixtureKind::kLzoChunks, true, false, "LzoChunks"},
                      UnpackCase{FixtureKind::kZlibChunks, false, false, "ZlibChunks"},
                      UnpackCase{FixtureKind::kWholeZlib, true, false, "WholeFile"}),
    [](const ::testing::TestParamInfo<UnpackCase>& info) { return std::string(info.param.label); });

// The names are chosen for the directory the tree ends in, not for its longer place in the
// staging folder: with the longest natural name just inside the length limit there, it is
// kept as the tool keeps it.
TEST_F(TempDirTest, UnpackNamesFitTheFinalPlace) {
    const std::vector<uint8_t> bytes = buildPackage(fixtureSpec(868)).bytes;
    // Holds the length of the longest file name the unpack would choose by itself. It is read
    // through the API, so the test need not know the names.
    size_t longest = 0;
    {
        ASSERT_TRUE(writeBytes(dir.pathU8() + "/probe.upk", bytes));
        kestrune_package* pkg = nullptr;
        kestrune_error err = freshError();
        ASSERT_EQ(kestrune_open((dir.pathU8() + "/probe.upk").c_str(), &pkg, &err), KESTRUNE_OK);
        // Exports are numbered from 1, so the loop includes the count itself.
        for (uint32_t n = 1; n <= kestrune_export_count(pkg); ++n) {
            kestrune_export e{};
            e.size = sizeof e;
            ASSERT_EQ(kestrune_export_info(pkg, n, &e, &err), KESTRUNE_OK);
            // Fallback names are skipped, because the limit is to be tested with a natural name,
            // one that the unpack could have replaced.
            if (!e.fallback) longest = std::max(longest, std::strlen(e.file));
        }
        kestrune_close(pkg);
        fs::remove(fsPath(dir.pathU8() + "/probe.upk"));
    }
    // destination + '\\' + name stays below 260 characters.
    const size_t room = 259 - 1 - longest - std::string("/Core").size();
    const size_t base = k(dir.pathU8() + "/a/").size();
    // The sizes are unsigned, so a temporary directory with too long a path would make the
    // subtraction below wrap to a huge padding. This stops the test first and leaves at least
    // three characters for the folder.
    ASSERT_LT(base + 2, room);
    // Fills the destination up to exactly that length. If the base has 20 characters and the room
    // is 213, that makes 193 letters.
    const std::string padding(room - base, 'p');
    std::map<std::string, std::vector<uint8_t>> trees[2];
    for (int side = 0; side < 2; ++side) {
        const std::string root = dir.pathU8() + (side ? "/b" : "/a");
        const std::string dest = root + "/" + padding;
        // Checks the sum again for both sides: the full path of the longest name comes to 259
        // characters, the last length allowed. Any longer place used for choosing names would push
        // it over.
        ASSERT_EQ(k(dest + "/Core").size() + 1 + longest, 259u);
        ASSERT_TRUE(makeDirectories(root));
        ASSERT_TRUE(writeBytes(root + "/Core.upk", bytes));
        if (side == 0) {
            referenceUnpack(root + "/Core.upk", &dest, false, dir.pathU8() + "/work");
        } else {
            kestrune_error err = freshError();
            ASSERT_EQ(kestrune_unpack((root + "/Core.upk").c_str(), dest.c_str(), nullptr, nullptr, &err),
                      KESTRUNE_OK) << err.message;
        }
        trees[side] = snapshot(dest + "/Core");
    }
    // Equal maps mean equal names as well as equal contents. If the API had chosen names for its
    // staging folder, the longest would have been replaced and the keys would differ.
    EXPECT_EQ(trees[1], trees[0]);
}

TEST_F(TempDirTest, UnpackRefusalsLeaveNothing) {
    const BuiltPackage plain = buildPackage(fixtureSpec(868));
    std::vector<uint8_t> truncated = plain.bytes;
    truncated.resize(truncated.size() - 100);
    // The three rows fail for different reasons: the package itself, a name from which no
    // directory can be derived, and a place that is already in use.
    struct Case {
        const char* label;
        const char* name;
        std::vector<uint8_t> bytes;
        bool dest;
        bool taken;   // the tree's place holds a file already
        int status;
        std::string message;   // its start
    } cases[] = {
        {"damaged", "Core.upk", truncated, false, false, KESTRUNE_E_DAMAGED, "damaged package: export 4"},
        {"no extension", "Core", plain.bytes, false, false, KESTRUNE_E_OUTPUT,
         "its file name has no extension, so there is no directory beside it to unpack into; give -o DIR"},
        {"taken", "Taken.upk", plain.bytes, false, true, KESTRUNE_E_OUTPUT,
         native(dir.pathU8() + "/Taken") + " exists and is not empty; an unpack never writes into an existing tree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string input = dir.pathU8() + "/" + c.name;
        ASSERT_TRUE(writeBytes(input, c.bytes));
        // The directory is filled with a file of the user's own. The snapshot taken afterwards
        // holds it, so the comparison shows that the refusal left it alone.
        if (c.taken) {
            ASSERT_TRUE(makeDirectories(dir.pathU8() + "/Taken"));
            ASSERT_TRUE(writeText(dir.pathU8() + "/Taken/mine.txt", "mine"));
        }
        const auto before = snapshot(dir.pathU8());
        kestrune_error err = freshError();
        EXPECT_EQ(kestrune_unpack(input.c_str(), nullptr, nullptr, nullptr, &err), c.status);
        // Only as much of the message as the row gives is compared, so a text may go on with
        // details, while the whole message is shown on failure.
        EXPECT_EQ(std::string(err.message).substr(0, c.message.size()), c.message) << err.message;
        EXPECT_EQ(snapshot(dir.pathU8()), before);
        fs::remove(fsPath(input));
    }
    // A destination that is a file.
    {
        const std::string input = dir.pathU8() + "/Core.upk";
        ASSERT_TRUE(writeBytes(input, plain.bytes));
        ASSERT_TRUE(writeText(dir.pathU8() + "/file", "x"));
        const auto before = snapshot(dir.pathU8());
        kestrune_error err = freshError();
        // The destination exists but is a regular file, so no tree can be made below it. The file
        // must survive the attempt.
        EXPECT_EQ(kestrune_unpack(input.c_str(), (dir.pathU8() + "/file").c_str(), nullptr, nullptr, &err),
                  KESTRUNE_E_OUTPUT);
        EXPECT_EQ(std::string(err.message),
                  "cannot make the directory " + dir.pathU8() + "/file: Not a directory");
        EXPECT_EQ(snapshot(dir.pathU8()), before);
        fs::remove(fsPath(input));
    }
    // Without an extension the package unpacks into a directory of its own name inside -o.
    const std::string input = dir.pathU8() + "/Core";
    // The file is named just like the directory the unpack makes. Beside the package the two would
    // collide, but inside /out there is room for it.
    ASSERT_TRUE(writeBytes(input, plain.bytes));
    kestrune_unpack_result result{};
    result.size = sizeof result;
    kestrune_error err = freshError();
    ASSERT_EQ(kestrune_unpack(input.c_str(), (dir.pathU8() + "/out").c_str(), nullptr, &result, &err),
              KESTRUNE_OK) << err.message;
    EXPECT_EQ(std::string(result.directory), native(dir.pathU8() + "/out/Core"));
    EXPECT_TRUE(fileExists(dir.pathU8() + "/out/Core/.UPKpkginfo"));
    kestrune_unpack_result_free(&result);
}

TEST_F(TempDirTest, UnpackCancelledAtAnyPointLeavesNothing) {
    const std::string input = dir.pathU8() + "/Core.upk";
    // LZO chunks are the compressed kind that the reference unpack reads without an expanded copy,
    // so here the stops fall on the unpacking itself.
    ASSERT_TRUE(writeBytes(input, fixtureBytes(buildPackage(fixtureSpec(868)), FixtureKind::kLzoChunks)));
    // Into levels that do not exist yet: they go again too.
    const std::string dest = dir.pathU8() + "/out/deeper";
    // The empty output name selects the branch that deletes new entries after the uninterrupted
    // run. Each later run then has to create both levels of the destination again and remove them
    // when it is stopped.
    cancelAtEveryPoint(dir.pathU8(), std::string(), [&](Stopper* stopper) {
        kestrune_unpack_options options{};
        options.size = sizeof options;
        options.progress = Stopper::ask;
        options.progress_context = stopper;
        kestrune_error err = freshError();
        return kestrune_unpack(input.c_str(), dest.c_str(), &options, nullptr, &err);
    });
}

}  // namespace
