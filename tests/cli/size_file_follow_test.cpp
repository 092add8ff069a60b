// Size files follow their packages: a patch in place of a whole-file package and a chunk-form
// compress over a name with a size file move it to .bak (or remove it when a .bak exists)
// and say so; a whole-file output keeps its own.
#include "cli/arguments.h"
#include "cli/child_process.h"
#include "cli/commands.h"
#include "cli/size_file_follow.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

int runCommand(const std::vector<std::string>& words, std::string* out) {
    std::vector<KString> args;
    for (const std::string& w : words) args.push_back(k(w));
    Arguments parsed;
    std::string error;
    if (parseArguments(args, &parsed, &error) != 0) return 2;
    int status = -1;
    // The batch commands point this process's temporary directory at their own work
    // directory, removed when they end; the one before is put back (the capture of the
    // standard error makes its file there).
    std::vector<kchar> temporary(1040);
    const bool keep = temporaryDirectory(temporary.data(), temporary.size()) == 0;
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    *out = captureStdout([&] {
        status = parsed.command == Command::kPatch ? runPatchCommand(parsed)
                                                   : runCompressCommand(parsed);
    });
    if (keep) setChildTemporaryDirectory(KString(temporary.data()));
    *out += ::testing::internal::GetCapturedStderr();
    return status;
}

std::vector<uint8_t> package() {
    PackageSpec spec;
    for (const char* n : {"Core", "Class", "Tex", "A"}) spec.names.push_back(BuiltName{n});
    BuiltImport cls;
    cls.words[2] = 1;
    cls.words[5] = 2;
    spec.imports.push_back(cls);
    BuiltExport e;
    e.classRef = -1;
    e.objectName = 3;
    e.data.assign(700, 0x41);
    spec.exports.push_back(e);
    return buildPackage(spec).bytes;
}

class SizeFileFollow : public TempDirTest {};

TEST_F(SizeFileFollow, MovedAsideWhenTheOutputIsNoLongerOneStream) {
    const std::vector<uint8_t> plain = package();
    ASSERT_TRUE(writeBytes("W.upk", compressWholeFile(plain, 2)));
    ASSERT_TRUE(writeText("W.upk.uncompressed_size", std::to_string(plain.size())));
    ASSERT_TRUE(makeDirectories("mod"));
    std::string out;
    EXPECT_EQ(runCommand({"patch", "W.upk", "mod"}, &out), 0) << out;
    EXPECT_NE(out.find("W.upk.uncompressed_size kept as "), std::string::npos) << out;
    EXPECT_FALSE(fileExists("W.upk.uncompressed_size"));
    EXPECT_EQ(readText("W.upk.uncompressed_size.bak"), std::to_string(plain.size()));

    // Again, the .bak there already: the stale file goes, the older .bak stays.
    ASSERT_TRUE(writeText("W.upk.uncompressed_size", "12"));
    ASSERT_EQ(std::remove("W.upk.bak"), 0);
    EXPECT_EQ(runCommand({"patch", "W.upk", "mod"}, &out), 0) << out;
    EXPECT_NE(out.find("W.upk.uncompressed_size removed"), std::string::npos) << out;
    EXPECT_FALSE(fileExists("W.upk.uncompressed_size"));
    EXPECT_EQ(readText("W.upk.uncompressed_size.bak"), std::to_string(plain.size()));

    // Nothing beside: nothing said.
    EXPECT_EQ(retireSizeFile(k("W.upk")), "");
}

TEST_F(SizeFileFollow, ChunkOutputsMoveItAndWholeFileOutputsWriteTheirOwn) {
    ASSERT_TRUE(writeBytes("P.upk", package()));
    ASSERT_TRUE(writeText("C.upk.uncompressed_size", "5"));
    std::string out;
    EXPECT_EQ(runCommand({"compress", "P.upk", "--method", "lzo", "-o", "C.upk"}, &out), 0) << out;
    EXPECT_NE(out.find("C.upk.uncompressed_size kept as "), std::string::npos) << out;
    EXPECT_TRUE(fileExists("C.upk.uncompressed_size.bak"));
    EXPECT_FALSE(fileExists("C.upk.uncompressed_size"));

    ASSERT_TRUE(writeText("Z.upk.uncompressed_size", "5"));
    EXPECT_EQ(runCommand({"compress", "P.upk", "--method", "zlib", "--whole-file", "-o", "Z.upk"},
                         &out), 0) << out;
    EXPECT_EQ(readText("Z.upk.uncompressed_size"), std::to_string(package().size()));
}

}  // namespace
