// Fault sweep: each file call of a whole unpack (plain and chunk-compressed), of the tool's
// staged unpack and mod extraction, and of a whole repack is made to fail in turn through the platform's fault seam (open, read, write,
// close, make-directory, rename, remove), from the first call to one past the last. Every
// run must end in one of two ways:
//   -1 with an error line as the run log's last line, or
//    0 with a correct result: the unpacked directory holds every export (under its natural
//      or its fallback name) and repacks to the package byte for byte; the repacked package
//      is the expected one byte for byte;
// never a crash or a leak (the sanitizer build), never a partial package at the output path
// (it holds the new package or what it held before), and never a file left in the private
// temporary directory or beside the output. The compression from path to path is swept
// the same way.
//
// The run log is a file, and its own calls are counted and fail like any other. A log that
// cannot be opened ends the call silently with -1 (that is call 1, and nothing else is
// done); a failed write to the log only loses that line and the call goes on. So a -1 must
// come with its error line unless the failed call was the first. The one allowed leftover:
// when the failed call was itself a removal, what it should have removed may stay.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "compress/compressed_repack.h"
#include "compress/package_compress.h"
#include "decompress/package_expand.h"
#include "patch/mod_extract.h"
#include "patch/package_tables.h"
#include "platform/platform.h"
#include "staging/staged_directory.h"
#include "support/test_support.h"
#include "unpack/unpack_driver.h"
#include "upk_builder.h"

namespace fs = std::filesystem;

namespace {

typedef std::map<std::string, std::vector<uint8_t>> Tree;

// Every regular file below `dir`, by its relative path with '/' between levels.
Tree treeOf(const fs::path& dir) {
    Tree tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string relative = fs::relative(it->path(), dir, ec).generic_string();
        tree[relative] = readBytes(it->path().string());
    }
    return tree;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool isDetailLog(const std::string& path) {
    return path == "NameTable.Log" || path == "ImportTable.Log" || path == "ExportTable.Log";
}

// ".<n>/<n><extension>"
bool isFallbackName(const std::string& path) {
    size_t i = 1;
    if (path.size() < 4 || path[0] != '.') return false;
    while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) ++i;
    const std::string number = path.substr(1, i - 1);
    return !number.empty() && i < path.size() && path[i] == '/' &&
           path.compare(i + 1, number.size(), number) == 0;
}

std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t end = text.find_last_of('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
}

bool isErrorLine(const std::string& line) {
    return line.rfind("!!!!! ERROR !!!!!:", 0) == 0 || line.rfind("!!!! ERROR !!!!!:", 0) == 0;
}

const char* operationName(FaultOperation op) {
    static const char* const kNames[] = {"open", "read", "write", "close", "make-directory",
                                         "rename", "remove", "none"};
    return kNames[op];
}

// The library's temporary directory pointed at a directory of the test's own.
class PrivateTemporaryDirectory {
public:
    explicit PrivateTemporaryDirectory(const fs::path& dir) {
#ifdef _WIN32
        save(L"TMP", &tmp_);
        save(L"TEMP", &temp_);
        const std::wstring value = dir.wstring() + L"\\";
        SetEnvironmentVariableW(L"TMP", value.c_str());
        SetEnvironmentVariableW(L"TEMP", value.c_str());
#else
        if (const char* old = std::getenv("TMPDIR")) {
            had_ = true;
            old_ = old;
        }
        setenv("TMPDIR", dir.string().c_str(), 1);
#endif
    }
    ~PrivateTemporaryDirectory() {
#ifdef _WIN32
        SetEnvironmentVariableW(L"TMP", tmp_.empty() ? nullptr : tmp_.c_str());
        SetEnvironmentVariableW(L"TEMP", temp_.empty() ? nullptr : temp_.c_str());
#else
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
#endif
    }

private:
#ifdef _WIN32
    static void save(const wchar_t* name, std::wstring* out) {
        wchar_t value[1024];
        const DWORD n = GetEnvironmentVariableW(name, value, 1024);
        if (n > 0 && n < 1024) out->assign(value, n);
    }
    std::wstring tmp_, temp_;
#else
    bool had_ = false;
    std::string old_;
#endif
};

// Names 0 None, 1 Core, 2 Class, 3 Texture2D, 4 Wood, 5 Env, 6 Materials, 7 CON; import 0 is
// the class Texture2D. Exports: Env, Env\Materials, Env\Materials\Wood_1.Texture2D,
// Wood.Class, and CON.Texture2D, whose natural name no system takes (it goes to ".5\5...").
PackageSpec samplePackage() {
    PackageSpec spec;
    spec.fileVersion = 805;
    for (const char* n : {"None", "Core", "Class", "Texture2D", "Wood", "Env", "Materials", "CON"})
        spec.names.push_back(BuiltName{n});
    BuiltImport texture;
    texture.words[2] = 2;
    texture.words[5] = 3;
    spec.imports.push_back(texture);
    auto data = [](size_t n, uint8_t seed) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + 7 * i + (i >> 5));
        return bytes;
    };
    BuiltExport env;
    env.objectName = 5;
    env.data = data(300, 1);
    BuiltExport materials;
    materials.objectName = 6;
    materials.outerRef = 1;
    materials.data = data(40, 2);
    BuiltExport wood;
    wood.objectName = 4;
    wood.nameNumber = 2;
    wood.classRef = -1;
    wood.outerRef = 2;
    wood.data = data(900, 3);
    BuiltExport plain;
    plain.objectName = 4;
    BuiltExport device;
    device.objectName = 7;
    device.classRef = -1;
    device.data = data(64, 4);
    spec.exports = {env, materials, wood, plain, device};
    return spec;
}

class FaultSweep : public TempDirTest {
protected:
    void SetUp() override {
        base = fsPath(dir.path());
        temp = base / "tmp";
        fs::create_directories(temp);
        privateTemp = std::make_unique<PrivateTemporaryDirectory>(temp);
        const BuiltPackage built = buildPackage(samplePackage());
        plain = built.bytes;
        CompressOptions options;
        options.chunkSize = 512;       // several chunks, stored and compressed in turn
        options.blockSize = 128;
        options.alternateChunks = true;
        const CompressedPackage packed = compressPackage(built, options);
        compressed = packed.bytes;
        expanded = packed.plain;
        ASSERT_TRUE(writeBytes((base / "pkg.upk").string(), plain));
        ASSERT_TRUE(writeBytes((base / "lzo.upk").string(), compressed));
    }
    void TearDown() override {
        setFaultPlan(0);
        privateTemp.reset();
    }

    int unpack(const fs::path& package, const fs::path& runDir) {
        fs::create_directories(runDir / "out");
        const KString packagePath = libraryPath(package);
        const KString outPath = libraryPath(runDir / "out");
        const KString logPath = libraryPath(runDir / "run.log");
        const int rc = UPKunpack(packagePath.c_str(), outPath.c_str(), 1, logPath.c_str(), 1);
        fs::current_path(base);
        return rc;
    }

    int repack(const fs::path& source, const fs::path& output, const fs::path& log) {
        const KString sourcePath = libraryPath(source);
        const KString outputPath = libraryPath(output);
        const KString logPath = libraryPath(log);
        const int rc = UPKrepack(sourcePath.c_str(), outputPath.c_str(), 1, logPath.c_str());
        fs::current_path(base);
        return rc;
    }

    // The bytes that an unpacked directory repacks to, with no fault planned.
    std::vector<uint8_t> repackedFrom(const fs::path& tree) {
        const fs::path output = base / "check.upk";
        fs::remove(output);
        EXPECT_EQ(repack(tree, output, base / "check.log"), 0) << tree.string();
        std::vector<uint8_t> bytes = readBytes(output.string());
        fs::remove(output);
        fs::remove(base / "check.log");
        return bytes;
    }

    // What every run must leave, whatever its result: the run log's last line names the
    // failure of a -1, the private temporary directory is empty.
    void checkCommon(uint64_t n, FaultOperation op, int rc, const fs::path& runDir,
                     const std::string& what) {
        const std::string log = readText((runDir / "run.log").string());
        SCOPED_TRACE(what + ": call " + std::to_string(n) + " (" + operationName(op) +
                     ") failed; run log:\n" + log);
        ASSERT_TRUE(rc == 0 || rc == -1) << rc;
        if (rc == -1) {
            if (n == 1) {
                EXPECT_TRUE(log.empty());
            } else {
                EXPECT_TRUE(isErrorLine(lastLine(log))) << "last line: " << lastLine(log);
            }
        }
        if (op != kFaultRemove) {
            const std::vector<std::string> left = namesIn(temp);
            EXPECT_TRUE(left.empty()) << "temporary files left: " << (left.empty() ? "" : left[0]);
        }
        fs::remove_all(temp);
        fs::create_directories(temp);
    }

    // One sweep of unpacks of `package`: every call made to fail in turn.
    void sweepUnpack(const fs::path& package, const std::vector<uint8_t>& expectedRepack,
                     const std::string& what) {
        setFaultPlan(0);
        ASSERT_EQ(unpack(package, base / "baseline"), 0);
        const uint64_t calls = faultCallsSoFar();
        const fs::path stem = package.stem();
        const Tree baseline = treeOf(base / "baseline" / "out" / stem);
        ASSERT_EQ(repackedFrom(base / "baseline" / "out" / stem), expectedRepack);
        ASSERT_GT(calls, 20u);

        for (uint64_t n = 1; n <= calls + 1; ++n) {
            const fs::path runDir = base / ("run" + std::to_string(n));
            setFaultPlan(n);
            const int rc = unpack(package, runDir);
            const bool injected = faultInjected();
            const FaultOperation op = faultedOperation();
            setFaultPlan(0);
            checkCommon(n, op, rc, runDir, what);
            SCOPED_TRACE(what + ": call " + std::to_string(n) + " (" + operationName(op) + ")");
            EXPECT_EQ(injected, n <= calls);
            const std::vector<std::string> beside = namesIn(runDir);
            EXPECT_TRUE(beside == std::vector<std::string>({"out", "run.log"}) ||
                        (n == 1 && beside == std::vector<std::string>({"out"})));
            EXPECT_EQ(namesIn(base), std::vector<std::string>({"baseline", "lzo.upk", "pkg.upk",
                                                                runDir.filename().string(), "tmp"}));
            if (rc == 0) {
                const fs::path made = runDir / "out" / stem;
                const Tree tree = treeOf(made);
                for (const auto& file : tree) {
                    if (isDetailLog(file.first)) continue;
                    const auto same = baseline.find(file.first);
                    if (same != baseline.end()) {
                        EXPECT_EQ(file.second, same->second) << file.first;
                    } else {
                        EXPECT_TRUE(isFallbackName(file.first)) << "unexpected " << file.first;
                    }
                }
                EXPECT_EQ(repackedFrom(made), expectedRepack);
            }
            fs::remove_all(runDir);
        }
    }

    fs::path base;
    fs::path temp;
    std::unique_ptr<PrivateTemporaryDirectory> privateTemp;
    std::vector<uint8_t> plain, compressed, expanded;
};

TEST_F(FaultSweep, PlainUnpack) { sweepUnpack(base / "pkg.upk", plain, "plain unpack"); }

TEST_F(FaultSweep, CompressedUnpack) {
    sweepUnpack(base / "lzo.upk", expanded, "compressed unpack");
}

// The repack onto an output that exists (it becomes the backup) and onto one that does not.
TEST_F(FaultSweep, Repack) {
    ASSERT_EQ(unpack(base / "pkg.upk", base / "source"), 0);
    const fs::path source = base / "source" / "out" / "pkg";
    const Tree sourceTree = treeOf(source);
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'};

    for (const bool existing : {true, false}) {
        const std::string what = existing ? "repack over an output" : "repack to a new output";
        const fs::path probe = base / "probe";
        fs::create_directories(probe);
        if (existing) writeBytes((probe / "new.upk").string(), old);
        setFaultPlan(0);
        ASSERT_EQ(repack(source, probe / "new.upk", probe / "run.log"), 0);
        const uint64_t calls = faultCallsSoFar();
        ASSERT_EQ(readBytes((probe / "new.upk").string()), plain);
        fs::remove_all(probe);

        for (uint64_t n = 1; n <= calls + 1; ++n) {
            const fs::path runDir = base / ("run" + std::to_string(n));
            fs::create_directories(runDir);
            const fs::path output = runDir / "new.upk";
            if (existing) writeBytes(output.string(), old);
            setFaultPlan(n);
            const int rc = repack(source, output, runDir / "run.log");
            const bool injected = faultInjected();
            const FaultOperation op = faultedOperation();
            setFaultPlan(0);
            checkCommon(n, op, rc, runDir, what);
            SCOPED_TRACE(what + ": call " + std::to_string(n) + " (" + operationName(op) + ")");
            EXPECT_EQ(injected, n <= calls);
            std::vector<std::string> expected = {"new.upk", "run.log"};
            if (rc == 0 && existing && op != kFaultRename) expected = {"new.upk", "new.upk.bak", "run.log"};
            if (rc == -1 && !existing) expected = {"run.log"};
            if (n == 1) expected.erase(std::find(expected.begin(), expected.end(), "run.log"));
            std::vector<std::string> found = namesIn(runDir);
            if (op == kFaultRemove) {   // the temporary output that could not be removed
                found.erase(std::remove_if(found.begin(), found.end(), [](const std::string& s) {
                                return s.find(".kestrune-tmp-") != std::string::npos;
                            }), found.end());
            }
            EXPECT_EQ(found, expected);
            if (rc == 0) {
                EXPECT_EQ(readBytes(output.string()), plain);
                if (existing && fs::exists(runDir / "new.upk.bak")) {
                    EXPECT_EQ(readBytes((runDir / "new.upk.bak").string()), old);
                }
            } else if (existing) {
                EXPECT_EQ(readBytes(output.string()), old) << "the output was changed";
            }
            EXPECT_EQ(treeOf(source), sourceTree) << "the source directory was changed";
            fs::remove_all(runDir);
        }
    }
}

// Compression to a new output and over an existing one, in chunks and as a whole file: a
// success gives the expected bytes (and the size file), a failure leaves the output as it
// was and no temporary file; the input is never changed.
TEST_F(FaultSweep, Compress) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    const KString input = libraryPath(base / "pkg.upk");
    for (const bool wholeFile : {false, true}) {
        for (const bool existing : {true, false}) {
            const std::string what = std::string(wholeFile ? "whole-file" : "chunk") +
                                     " compress" + (existing ? " over an output" : "");
            CompressSettings settings;
            settings.level = kLevelFast;
            settings.threads = 2;
            settings.wholeFile = wholeFile;
            const fs::path probe = base / "probe";
            fs::create_directories(probe);
            PackageCompressResult result;
            setFaultPlan(0);
            ASSERT_EQ(compressPackagePath(input.c_str(), libraryPath(probe / "c.upk").c_str(),
                                          settings, &result),
                      kPackageCompressed);
            const uint64_t calls = faultCallsSoFar();
            const std::vector<uint8_t> expected = readBytes((probe / "c.upk").string());
            fs::remove_all(probe);

            for (uint64_t n = 1; n <= calls + 1; ++n) {
                const fs::path runDir = base / ("run" + std::to_string(n));
                fs::create_directories(runDir);
                const fs::path output = runDir / "c.upk";
                if (existing) writeBytes(output.string(), old);
                setFaultPlan(n);
                const PackageCompressStatus status = compressPackagePath(
                    input.c_str(), libraryPath(output).c_str(), settings, &result);
                const bool injected = faultInjected();
                const FaultOperation op = faultedOperation();
                setFaultPlan(0);
                SCOPED_TRACE(what + ": call " + std::to_string(n) + " (" + operationName(op) +
                             ")");
                EXPECT_EQ(injected, n <= calls);
                std::vector<std::string> found = namesIn(runDir);
                if (op == kFaultRemove) {
                    found.erase(std::remove_if(found.begin(), found.end(),
                                               [](const std::string& name) {
                                                   return name.rfind(".kestrune-", 0) == 0;
                                               }),
                                found.end());
                }
                std::vector<std::string> expect;
                if (status == kPackageCompressed) {
                    EXPECT_EQ(readBytes(output.string()), expected);
                    expect = {"c.upk"};
                    // The old output is the backup, unless moving it there was what failed.
                    if (existing && fs::exists(runDir / "c.upk.bak")) {
                        EXPECT_EQ(readBytes((runDir / "c.upk.bak").string()), old);
                        expect.push_back("c.upk.bak");
                    } else if (existing) {
                        EXPECT_EQ(op, kFaultRename);
                    }
                    if (wholeFile) {
                        expect.push_back("c.upk.uncompressed_size");
                        EXPECT_EQ(readText((runDir / "c.upk.uncompressed_size").string()),
                                  std::to_string(plain.size()));
                    }
                } else if (existing) {
                    EXPECT_EQ(readBytes(output.string()), old) << "the output was changed";
                    expect = {"c.upk"};
                }
                EXPECT_EQ(found, expect);
                EXPECT_EQ(readBytes((base / "pkg.upk").string()), plain);
                fs::remove_all(runDir);
            }
        }
    }
}

// The expansion of a zlib-chunked package (its table as written here and as modding tools
// write it) and of a whole-file package (each codec): every file call
// failed in turn gives either the whole uncompressed package or a failure with a reason, and
// then no output file at all.
TEST_F(FaultSweep, Expansion) {
    const BuiltPackage built = buildPackage(samplePackage());
    CompressOptions options;
    options.chunkSize = 512;
    options.blockSize = 128;
    options.alternateChunks = true;
    options.engineLayout = true;
    options.extraFlags = 0;
    options.compressionFlags = 1;
    const CompressedPackage chunks = compressPackage(built, options);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
        {"zlib chunks", chunks.bytes},
        {"zlib chunks, modding tools' table",
         moddingToolForm(chunks.bytes, built.summarySize, chunks.chunkCount, true)},
        {"whole-file LZO", compressWholeFile(plain, 2, 4096)},
        {"whole-file zlib", compressWholeFile(plain, 1, 4096)}};
    const KString input = libraryPath(base / "in.upk");
    const KString output = libraryPath(base / "out.upk");
    for (const auto& in : inputs) {
        ASSERT_TRUE(writeBytes((base / "in.upk").string(), in.second));
        PackageKind kind;
        ExpandError error;
        setFaultPlan(0);
        ASSERT_EQ(expandPackageToFile(input.c_str(), output.c_str(), &kind, &error), kExpandWritten)
            << in.first;
        const uint64_t calls = faultCallsSoFar();
        ASSERT_EQ(readBytes((base / "out.upk").string()), plain) << in.first;
        ASSERT_GT(calls, 5u) << in.first;
        fs::remove(base / "out.upk");
        for (uint64_t n = 1; n <= calls + 1; ++n) {
            setFaultPlan(n);
            const int rc = expandPackageToFile(input.c_str(), output.c_str(), &kind, &error);
            const FaultOperation op = faultedOperation();
            setFaultPlan(0);
            SCOPED_TRACE(in.first + ": call " + std::to_string(n) + " (" + operationName(op) + ")");
            if (rc == kExpandWritten) {
                EXPECT_EQ(readBytes((base / "out.upk").string()), plain);
            } else {
                EXPECT_EQ(rc, kExpandFailed);
                EXPECT_NE(error.failure, kExpandOk);
                if (op != kFaultRemove) {
                    EXPECT_FALSE(fs::exists(base / "out.upk"));
                }
            }
            fs::remove(base / "out.upk");
        }
    }
}

// The compressing repack, in chunks and as a whole file, onto a new output: -1 with its error
// line and nothing at the output, or 0 with what compress gives for the plain package (and
// the size file); never a temporary file left.
TEST_F(FaultSweep, CompressingRepack) {
    ASSERT_EQ(unpack(base / "pkg.upk", base / "source"), 0);
    const fs::path source = base / "source" / "out" / "pkg";
    const KString sourcePath = libraryPath(source);
    for (const bool wholeFile : {false, true}) {
        const std::string what = wholeFile ? "whole-file compressing repack" : "compressing repack";
        CompressSettings settings;
        settings.method = kCodecZlib;
        settings.threads = 2;
        settings.wholeFile = wholeFile;
        const fs::path probe = base / "probe";
        fs::create_directories(probe);
        PackageCompressResult result;
        setFaultPlan(0);
        ASSERT_EQ(compressPackagePath(libraryPath(base / "pkg.upk").c_str(),
                                      libraryPath(probe / "c.upk").c_str(), settings, &result),
                  kPackageCompressed);
        const std::vector<uint8_t> expected = readBytes((probe / "c.upk").string());
        fs::remove_all(probe);
        fs::create_directories(probe);
        setFaultPlan(0);
        ASSERT_EQ(repackCompressed(sourcePath.c_str(), libraryPath(probe / "new.upk").c_str(), 1,
                                   libraryPath(probe / "run.log").c_str(), settings),
                  0);
        fs::current_path(base);
        const uint64_t calls = faultCallsSoFar();
        ASSERT_EQ(readBytes((probe / "new.upk").string()), expected);
        fs::remove_all(probe);

        for (uint64_t n = 1; n <= calls + 1; ++n) {
            const fs::path runDir = base / ("run" + std::to_string(n));
            fs::create_directories(runDir);
            const fs::path output = runDir / "new.upk";
            setFaultPlan(n);
            const int rc = repackCompressed(sourcePath.c_str(), libraryPath(output).c_str(), 1,
                                            libraryPath(runDir / "run.log").c_str(), settings);
            fs::current_path(base);
            const bool injected = faultInjected();
            const FaultOperation op = faultedOperation();
            setFaultPlan(0);
            checkCommon(n, op, rc, runDir, what);
            SCOPED_TRACE(what + ": call " + std::to_string(n) + " (" + operationName(op) + ")");
            EXPECT_EQ(injected, n <= calls);
            std::vector<std::string> expect = {"run.log"};
            if (rc == 0) {
                expect.push_back("new.upk");
                if (wholeFile) expect.push_back("new.upk.uncompressed_size");
                EXPECT_EQ(readBytes(output.string()), expected);
            }
            if (n == 1) expect.erase(std::find(expect.begin(), expect.end(), "run.log"));
            std::sort(expect.begin(), expect.end());
            std::vector<std::string> found = namesIn(runDir);
            if (op == kFaultRemove) {
                found.erase(std::remove_if(found.begin(), found.end(),
                                           [](const std::string& name) {
                                               return name.rfind(".kestrune-", 0) == 0;
                                           }),
                            found.end());
            }
            EXPECT_EQ(found, expect);
            fs::remove_all(runDir);
        }
    }
}

// The tool's unpack and mod extraction build their trees in a staging folder beside the
// destination (here <run>/out/<stem> and <run>/mod, the levels above made for them) and move
// them there when complete. Each call failed in turn, and each point given up as Ctrl-C
// gives it up (the run stopped there, the staging folder removed): either the whole tree is
// at the destination and nothing else is new, or nothing new exists outside the staging
// folder and the staging folder is gone. A failed removal may leave what it should have
// removed.
class StagedFaultSweep : public FaultSweep {
protected:
    // -1 when the tree is not in place; `interruptAfter` gives the run up once that many
    // calls were made (0: never), whatever the unpack would have done next.
    int stagedUnpack(const fs::path& package, const fs::path& runDir) {
        StagedDirectory stage;
        const std::string stem = package.stem().string();
        if (beginStaging(libraryPath(runDir / "out" / stem), &stage) != kStageReady) return -1;
        const int rc = unpackNamedFor(libraryPath(package).c_str(), stage.folder.c_str(),
                                      libraryPath(runDir / "out").c_str(), 1,
                                      libraryPath(runDir / "run.log").c_str(), 1);
        fs::current_path(base);
        if (rc != 0 || interrupted()) {
            abandonStaging(&stage);
            return -1;
        }
        return commitStaging(&stage, stage.folder + KT("/") + k(stem)) == kStageReady ? 0 : -1;
    }

    int stagedExtract(const fs::path& runDir) {
        StagedDirectory stage;
        if (beginStaging(libraryPath(runDir / "mod"), &stage) != kStageReady) return -1;
        const KString built = stage.folder + KT("/mod");
        FILE* f = openFile(libraryPath(base / "pkg.upk").c_str(), "rb");
        UpkInfo info;
        KString error;
        const std::vector<ExtractItem> items = {{0, KT("Env.Package")},
                                                {2, KT("Env\\Materials\\Wood_1.Texture2D")}};
        const bool written = f && loadPackageTables(f, &info) &&
                             extractMod(&info, f, built, items, true, &error) == 0;
        if (f) closeFile(f);
        releaseUpkInfo(&info);
        if (!written || interrupted()) {
            abandonStaging(&stage);
            return -1;
        }
        return commitStaging(&stage, built) == kStageReady ? 0 : -1;
    }

    // Whether the run is given up here (the interrupt came at or before this point); notes it.
    bool interrupted() {
        givenUp = interruptAfter != 0 && faultCallsSoFar() >= interruptAfter;
        return givenUp;
    }

    // Nothing new but what a success leaves (`made`, and the run log), nothing in the
    // temporary directory, no staging folder.
    void checkLeftovers(int rc, FaultOperation op, const fs::path& runDir, const char* made) {
        std::vector<std::string> found = namesIn(runDir);
        found.erase(std::remove(found.begin(), found.end(), "run.log"), found.end());
        if (rc == 0) {
            // The staging folder is emptied by the move; removing it may be what failed.
            std::vector<std::string> beside = namesIn(runDir / (std::string(made) == "out" ? "out" : ""));
            if (op == kFaultRemove)
                beside.erase(std::remove_if(beside.begin(), beside.end(),
                                            [](const std::string& name) {
                                                return name.rfind("kestrune-", 0) == 0;
                                            }),
                             beside.end());
            EXPECT_EQ(beside, std::vector<std::string>({std::string(made) == "out" ? "pkg" : "mod"}));
        } else if (op != kFaultRemove) {
            EXPECT_TRUE(found.empty()) << "left: " << found[0];
        }
        if (op != kFaultRemove) {
            EXPECT_TRUE(namesIn(temp).empty());
        }
        fs::remove_all(temp);
        fs::create_directories(temp);
    }

    uint64_t interruptAfter = 0;
    bool givenUp = false;
};

TEST_F(StagedFaultSweep, Unpack) {
    fs::create_directories(base / "baseline");   // as every run's directory
    setFaultPlan(0);
    ASSERT_EQ(stagedUnpack(base / "pkg.upk", base / "baseline"), 0);
    const uint64_t calls = faultCallsSoFar();
    const Tree baseline = treeOf(base / "baseline" / "out" / "pkg");
    ASSERT_EQ(repackedFrom(base / "baseline" / "out" / "pkg"), plain);
    for (const bool interrupt : {false, true}) {
        for (uint64_t n = 1; n <= calls + 1; ++n) {
            const fs::path runDir = base / ("run" + std::to_string(n));
            fs::create_directories(runDir);
            interruptAfter = interrupt ? n : 0;
            setFaultPlan(interrupt ? 0 : n);
            const int rc = stagedUnpack(base / "pkg.upk", runDir);
            const FaultOperation op = faultedOperation();
            setFaultPlan(0);
            interruptAfter = 0;
            SCOPED_TRACE(std::string(interrupt ? "interrupted after" : "failed") + " call " +
                         std::to_string(n) + " (" + operationName(op) + ")");
            // Given up anywhere before the tree is moved (a rename and a removal from the end).
            if (interrupt) {
                EXPECT_TRUE(givenUp || n + 2 > calls);
            }
            checkLeftovers(rc, op, runDir, "out");
            if (rc == 0) {
                for (const auto& file : treeOf(runDir / "out" / "pkg")) {
                    if (isDetailLog(file.first)) continue;
                    const auto same = baseline.find(file.first);
                    if (same != baseline.end()) {
                        EXPECT_EQ(file.second, same->second) << file.first;
                    } else {
                        EXPECT_TRUE(isFallbackName(file.first)) << "unexpected " << file.first;
                    }
                }
                EXPECT_EQ(repackedFrom(runDir / "out" / "pkg"), plain);
            }
            fs::remove_all(runDir);
        }
    }
}

TEST_F(StagedFaultSweep, ModExtraction) {
    fs::create_directories(base / "baseline");
    setFaultPlan(0);
    ASSERT_EQ(stagedExtract(base / "baseline"), 0);
    const uint64_t calls = faultCallsSoFar();
    const Tree baseline = treeOf(base / "baseline" / "mod");
    ASSERT_EQ(baseline.size(), 3u);   // two exports and the package info file
    for (const bool interrupt : {false, true}) {
        for (uint64_t n = 1; n <= calls + 1; ++n) {
            const fs::path runDir = base / ("run" + std::to_string(n));
            fs::create_directories(runDir);
            interruptAfter = interrupt ? n : 0;
            setFaultPlan(interrupt ? 0 : n);
            const int rc = stagedExtract(runDir);
            const FaultOperation op = faultedOperation();
            setFaultPlan(0);
            interruptAfter = 0;
            SCOPED_TRACE(std::string(interrupt ? "interrupted after" : "failed") + " call " +
                         std::to_string(n) + " (" + operationName(op) + ")");
            checkLeftovers(rc, op, runDir, "mod");
            if (rc == 0) {
                EXPECT_EQ(treeOf(runDir / "mod"), baseline);
            }
            fs::remove_all(runDir);
        }
    }
}

}  // namespace
