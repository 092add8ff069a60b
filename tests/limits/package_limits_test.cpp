// Limits of the format: sizes and offsets are 32-bit and positions are used as signed
// 32-bit values, so a package or a layout that reaches 2 GiB is refused with an error line
// and never read at a position cut to 32 bits; up to the last byte below 2 GiB everything is
// read. The big files are sparse (only on Linux: Windows under Wine is left out). Also a
// package of 100,000 exports, unpacked and repacked in seconds (natively).
#include <cstring>
#include <fstream>
#include <string>

#include "support/test_support.h"
#include "upk_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t k2GiB = uint64_t(1) << 31;
constexpr uint32_t kTableBlock = 16 + 5;   // behind the head and the folder name "None"
constexpr uint32_t kRecord = 72;           // export record of file version 805

void setU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t end = text.find_last_of('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
}

// Names 0 None, 1 Core, 2 Class, 3 Env, 4 Wood; exports Env.Class (32 bytes) and
// Wood.Class (16 bytes).
BuiltPackage smallPackage() {
    PackageSpec spec;
    spec.fileVersion = 805;
    for (const char* n : {"None", "Core", "Class", "Env", "Wood"}) spec.names.push_back(BuiltName{n});
    BuiltImport cls;
    cls.words[2] = 2;
    cls.words[5] = 2;
    spec.imports.push_back(cls);
    BuiltExport env;
    env.objectName = 3;
    env.data.assign(32, 0xE1);
    BuiltExport wood;
    wood.objectName = 4;
    wood.data.assign(16, 0x3D);
    spec.exports = {env, wood};
    return buildPackage(spec);
}

// Writes `bytes` at `offset` of an existing file (which may be sparse).
bool writeAt(const fs::path& file, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

class Limits : public TempDirTest {
protected:
    fs::path here() const { return fsPath(dir.path()); }

    int unpack(const fs::path& package) {
        const KString packagePath = libraryPath(package);
        const KString outPath = libraryPath(here() / "out");
        const KString logPath = libraryPath(here() / "run.log");
        fs::create_directories(here() / "out");
        const int rc = UPKunpack(packagePath.c_str(), outPath.c_str(), 1, logPath.c_str(), 0);
        fs::current_path(here());
        return rc;
    }
    int repack(const fs::path& source, const fs::path& output) {
        const KString sourcePath = libraryPath(source);
        const KString outputPath = libraryPath(output);
        const KString logPath = libraryPath(here() / "repack.log");
        const int rc = UPKrepack(sourcePath.c_str(), outputPath.c_str(), 1, logPath.c_str());
        fs::current_path(here());
        return rc;
    }
    std::string unpackLog() { return readText((here() / "run.log").string()); }
    std::string repackLog() { return readText((here() / "repack.log").string()); }
};

#ifdef _WIN32
#define SKIP_SPARSE_ON_WINDOWS() GTEST_SKIP() << "sparse files of 2 GiB and more: Linux only"
#else
#define SKIP_SPARSE_ON_WINDOWS() (void)0
#endif

// A package file of 2 GiB or more is refused before anything is read, whatever its size
// cut to 32 bits would be (4 GiB + 100 would read as 100).
TEST_F(Limits, PackageFilesOf2GiBAndMoreAreRefused) {
    SKIP_SPARSE_ON_WINDOWS();
    for (const uint64_t size : {k2GiB, (uint64_t(1) << 32) + 100}) {
        const fs::path package = here() / "big.upk";
        ASSERT_TRUE(writeBytes(package.string(), smallPackage().bytes));
        fs::resize_file(package, size);
        EXPECT_EQ(unpack(package), -1) << size;
        EXPECT_EQ(lastLine(unpackLog()), "!!!!! ERROR !!!!!:File:" + package.string() + " is cant'open");
        EXPECT_FALSE(fs::exists(here() / "out" / "big")) << size;
        fs::remove(package);
    }
}

// The largest package taken, 2 GiB less one byte, with an export whose data end on its
// very last byte: read at the right place.
TEST_F(Limits, DataEndingOnTheLastByteBelow2GiBAreRead) {
    SKIP_SPARSE_ON_WINDOWS();
    BuiltPackage built = smallPackage();
    const uint32_t farOffset = uint32_t(k2GiB - 1 - 256);
    setU32(built.bytes, built.exportOffset + kRecord + 36, 256);
    setU32(built.bytes, built.exportOffset + kRecord + 40, farOffset);
    const fs::path package = here() / "edge.upk";
    ASSERT_TRUE(writeBytes(package.string(), built.bytes));
    fs::resize_file(package, k2GiB - 1);
    std::vector<uint8_t> far(256);
    for (size_t i = 0; i < far.size(); ++i) far[i] = uint8_t(255 - i);
    ASSERT_TRUE(writeAt(package, farOffset, far));

    ASSERT_EQ(unpack(package), 0) << unpackLog();
    EXPECT_NE(unpackLog().find("Size:2147483647\n"), std::string::npos);
    EXPECT_EQ(readBytes((here() / "out" / "edge" / "Wood.Class").string()), far);
    EXPECT_EQ(readBytes((here() / "out" / "edge" / "Env.Class").string()),
              std::vector<uint8_t>(32, 0xE1));
}

// Offsets of a small package that point at or past 2 GiB, past the end of the file, or
// wrap when the size is added: the unpack stops with the error line of what it was reading.
struct FarCase {
    const char* why;
    uint32_t field;   // which word is changed: kNameOffset, ... or an export's words
    uint32_t value;
    uint32_t size;    // for the export cases: the serial size written with it
    const char* lastLine;
};
constexpr uint32_t kNameOffset = 1, kImportOffset = 2, kExportOffset = 3, kExportData = 4;
void PrintTo(const FarCase& c, std::ostream* os) { *os << c.why; }

class FarLayout : public Limits, public ::testing::WithParamInterface<FarCase> {};

TEST_P(FarLayout, IsRefusedWithAnErrorLine) {
    const FarCase& c = GetParam();
    BuiltPackage built = smallPackage();
    if (c.field == kNameOffset) setU32(built.bytes, kTableBlock + 8, c.value);
    if (c.field == kExportOffset) setU32(built.bytes, kTableBlock + 16, c.value);
    if (c.field == kImportOffset) setU32(built.bytes, kTableBlock + 24, c.value);
    if (c.field == kExportData) {
        setU32(built.bytes, built.exportOffset + kRecord + 36, c.size);
        setU32(built.bytes, built.exportOffset + kRecord + 40, c.value);
    }
    const fs::path package = here() / "far.upk";
    ASSERT_TRUE(writeBytes(package.string(), built.bytes));
    EXPECT_EQ(unpack(package), -1) << c.why;
    EXPECT_EQ(lastLine(unpackLog()), c.lastLine) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Package, FarLayout,
    ::testing::Values(
        // the summary runs up to the name table, so it is the summary that cannot be read
        FarCase{"name table at 2 GiB", kNameOffset, 0x80000000u, 0,
                "!!!!! ERROR !!!!!:Faild to Read UPK-Info"},
        FarCase{"name table at the top of 32 bits", kNameOffset, 0xFFFFFFF8u, 0,
                "!!!!! ERROR !!!!!:Faild to Read UPK-Info"},
        FarCase{"import table at 2 GiB", kImportOffset, 0x80000000u, 0,
                "!!!!! ERROR !!!!!:Faild to Read ImportTable"},
        FarCase{"export table past 2 GiB", kExportOffset, 0x80000010u, 0,
                "!!!!! ERROR !!!!!:Faild to Read ExportTable"},
        FarCase{"export data at 2 GiB", kExportData, 0x80000000u, 16,
                "!!!!! ERROR !!!!!:Faild to Read Export(2):Wood.Class"},
        FarCase{"export data whose end wraps 32 bits", kExportData, 0xFFFFFFF0u, 0x20,
                "!!!!! ERROR !!!!!:Faild to Read Export(2):Wood.Class"},
        FarCase{"export data of 4 GiB less one", kExportData, 0x100u, 0xFFFFFFFFu,
                "!!!!! ERROR !!!!!:Faild to Read Export(2):Wood.Class"}));

// The repack refuses, before it writes anything, a layout whose export data would reach
// 2 GiB: export files that together pass it, or export 0's stored offset just below it.
TEST_F(Limits, RepackThatWouldReach2GiBIsRefused) {
    const fs::path package = here() / "pkg.upk";
    BuiltPackage built = smallPackage();
    ASSERT_TRUE(writeBytes(package.string(), built.bytes));
    ASSERT_EQ(unpack(package), 0) << unpackLog();
    const fs::path source = here() / "out" / "pkg";
    const fs::path output = here() / "new.upk";

    // Export 0's data stored to begin 16 bytes below 2 GiB: its 32 bytes do not fit.
    std::vector<uint8_t> info = readBytes((source / ".UPKpkginfo").string());
    setU32(info, built.exportOffset + 40, uint32_t(k2GiB - 16));
    const fs::path farSource = here() / "far";
    fs::copy(source, farSource, fs::copy_options::recursive);
    ASSERT_TRUE(writeBytes((farSource / ".UPKpkginfo").string(), info));
    EXPECT_EQ(repack(farSource, output), -1);
    EXPECT_EQ(lastLine(repackLog()).rfind("!!!!! ERROR !!!!!:", 0), 0u) << repackLog();
    EXPECT_FALSE(fs::exists(output));

#ifndef _WIN32
    // Two export files of 1.5 GiB and 0.75 GiB (sparse): the second passes 2 GiB.
    fs::resize_file(source / "Env.Class", 3 * (k2GiB / 4));
    fs::resize_file(source / "Wood.Class", 3 * (k2GiB / 8));
    EXPECT_EQ(repack(source, output), -1);
    EXPECT_EQ(lastLine(repackLog()).rfind("!!!!! ERROR !!!!!:", 0), 0u) << repackLog();
    EXPECT_NE(lastLine(repackLog()).find("Wood.Class"), std::string::npos) << repackLog();
    EXPECT_FALSE(fs::exists(output));
#endif
    for (const auto& entry : fs::directory_iterator(here()))
        EXPECT_EQ(entry.path().filename().string().find("kestrune-tmp"), std::string::npos)
            << "temporary output left: " << entry.path().filename().string();
}

// 100,000 exports, most in one of 50 outer directories, unpacked and repacked to the same
// bytes. Natively only: under Wine every file call is a round trip to its server.
TEST_F(Limits, HundredThousandExportsRoundTrip) {
#ifdef _WIN32
    GTEST_SKIP() << "100,000 files under Wine take minutes";
#endif
    constexpr uint32_t kExports = 100000;
    constexpr uint32_t kOuters = 50;
    PackageSpec spec;
    spec.fileVersion = 805;
    spec.names = {BuiltName{"None"}, BuiltName{"Core"}, BuiltName{"Class"}};
    BuiltImport cls;
    cls.words[2] = 2;
    cls.words[5] = 2;
    spec.imports.push_back(cls);
    spec.names.reserve(kExports + 3);
    spec.exports.reserve(kExports);
    for (uint32_t i = 0; i < kExports; ++i) {
        spec.names.push_back(BuiltName{(i < kOuters ? "Outer" : "Export") + std::to_string(i)});
        BuiltExport e;
        e.objectName = int32_t(i + 3);
        if (i >= kOuters && i % 10 != 0) e.outerRef = int32_t(i % kOuters + 1);
        e.data.assign(i % 7, uint8_t(i));
        spec.exports.push_back(std::move(e));
    }
    const BuiltPackage built = buildPackage(spec);
    const fs::path package = here() / "many.upk";
    ASSERT_TRUE(writeBytes(package.string(), built.bytes));
    ASSERT_EQ(unpack(package), 0) << lastLine(unpackLog());

    size_t files = 0;
    for (fs::recursive_directory_iterator it(here() / "out" / "many"), end; it != end; ++it)
        files += it->is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, kExports + 1);   // and the package info file
    EXPECT_EQ(readBytes((here() / "out" / "many" / "Outer7" / "Export57.Class").string()),
              std::vector<uint8_t>(57 % 7, uint8_t(57)));
    ASSERT_EQ(repack(here() / "out" / "many", here() / "again.upk"), 0) << lastLine(repackLog());
    EXPECT_TRUE(readBytes((here() / "again.upk").string()) == built.bytes);
}

}  // namespace
