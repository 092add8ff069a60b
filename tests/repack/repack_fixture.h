// What the repack tests share: unpacked directories written by hand, the package they stand
// for, little-endian words of a package, and one call of UPKrepack with its run log.
#ifndef KESTRUNE_TESTS_REPACK_FIXTURE_H
#define KESTRUNE_TESTS_REPACK_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrune.h"
#include "support/test_support.h"
#include "upk_builder.h"

inline uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 4 > bytes.size()) return 0xDEADBEEF;
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

inline void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

inline std::vector<uint8_t> pattern(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(first + i * 7);
    return bytes;
}

// Layout A (file version 805): export records of 72 bytes, serial size in word 9 and serial
// offset in word 10.
constexpr size_t kRecordA = 72;
constexpr size_t kSizeWordA = 36;
constexpr size_t kOffsetWordA = 40;

// Three exports without outers, A.Class (10 bytes), B.Class (empty) and C.Class (5 bytes),
// one import, laid out so that export 0's data begin at `dataOffset`.
inline BuiltPackage threeExportPackage(uint32_t dataOffset = 600) {
    PackageSpec spec;
    spec.names = {{"A"}, {"B"}, {"C"}, {"Core"}};
    BuiltImport core;
    core.words[5] = 3;   // objectName: Core
    spec.imports = {core};
    for (int32_t i = 0; i < 3; ++i) {
        BuiltExport e;
        e.objectName = i;
        spec.exports.push_back(e);
    }
    spec.exports[0].data = pattern(10, 0xA0);
    spec.exports[2].data = pattern(5, 0xC0);
    const BuiltPackage first = buildPackage(spec);
    if (first.dataOffset < dataOffset) spec.gapBeforeData = dataOffset - first.dataOffset;
    return buildPackage(spec);
}

// Writes a file of any size, empty included (written as a text, so that no null data pointer
// reaches the C runtime).
inline bool putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return writeText(path, std::string(bytes.begin(), bytes.end()));
}

struct HandFile {
    std::string path;   // '\\' separates levels
    std::vector<uint8_t> data;
};

// An unpacked directory as the unpack leaves it for a package laid out back to back: the
// package's bytes up to export 0's data as the info file, and the given export files.
inline void writeUnpacked(const std::string& dir, const std::vector<uint8_t>& info,
                          const std::vector<HandFile>& files,
                          const std::string& infoName = ".UPKpkginfo") {
    ASSERT_TRUE(makeDirectories(dir));
    ASSERT_TRUE(writeBytes(dir + "\\" + infoName, info));
    for (const HandFile& f : files) {
        const size_t cut = f.path.rfind('\\');
        if (cut != std::string::npos) {
            ASSERT_TRUE(makeDirectories(dir + "\\" + f.path.substr(0, cut)));
        }
        ASSERT_TRUE(putFile(dir + "\\" + f.path, f.data));
    }
}

inline std::vector<uint8_t> headOf(const BuiltPackage& p) {
    return std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + p.dataOffset);
}

// The three-export package unpacked by hand into `dir`, export files under natural names.
inline void writeThreeExportDir(const std::string& dir, const BuiltPackage& p) {
    writeUnpacked(dir, headOf(p),
                  {{"A.Class", pattern(10, 0xA0)}, {"B.Class", {}}, {"C.Class", pattern(5, 0xC0)}});
}

inline int unpackInto(const std::string& package, const std::string& destination) {
    const KString p = k(package);
    const KString d = k(destination);
    return UPKunpack(p.c_str(), d.c_str(), 0, nullptr, 0);
}

// A run log as a log file holds it ("\n" ends each line).
inline std::string expectLog(const std::string& lines) { return textModeBytes(lines); }

inline std::string lastLine(const std::string& log) {
    std::string text = log;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t cut = text.find_last_of('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The names in a directory, sorted.
inline std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fsPath(dir), ec)) {
        names.push_back(e.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::filesystem::path currentDir() {
    std::error_code ec;
    return std::filesystem::canonical(std::filesystem::current_path(ec), ec);
}

inline std::filesystem::path canonicalOf(const std::string& path) {
    std::error_code ec;
    return std::filesystem::canonical(fsPath(path), ec);
}

// Every test in a fresh directory; UPKrepack called with a run log in that directory.
class RepackTest : public TempDirTest {
protected:
    // logSwitch 1 with toStdout: the run log is the standard output.
    int repack(const std::string& source, const char* output, unsigned char logSwitch = 1,
               bool toStdout = false) {
        const KString s = k(source);
        const KString o = output ? k(output) : KString();
        const KString l = dir.join("repack.log");
        return UPKrepack(s.c_str(), output ? o.c_str() : nullptr, logSwitch,
                         toStdout ? nullptr : l.c_str());
    }
    std::string log() const { return readText(dir.join("repack.log")); }
    // A path below the test's directory, whatever is current.
    KString at(const std::string& relative) const { return dir.join(relative); }
    std::vector<std::string> entries(const std::string& relative = "") const {
        return entriesOf(u8(relative.empty() ? dir.path() : at(relative)));
    }
    // Makes the test's directory current again (a failed repack leaves the source current).
    void home() const {
        std::error_code ec;
        std::filesystem::current_path(fsPath(dir.path()), ec);
    }
    bool inTestDir(const std::string& relative = "") const {
        return currentDir() == canonicalOf(u8(relative.empty() ? dir.path() : at(relative)));
    }
};

#endif
