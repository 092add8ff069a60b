// Any package info file plus a few export files (laid out as repack_input.h says), repacked
// with UPKrepack onto an output path that already holds a file: the result is 0 or -1; the
// output path holds either a new package (result 0, the old file then being the backup) or
// exactly what it held before (result -1, and no backup left); no file outside the source
// directory is read (a canary file beside it never shows up in the output); nothing is
// written outside the output's directory, the source directory is left as it was, and
// there is no out-of-bounds access, leak or hang.

#include "fuzz_support.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "repack_input.h"
#include "repack_layout.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t>& oldOutput() {
    static const std::vector<uint8_t> bytes = {'O', 'L', 'D', '-', 'O', 'U', 'T', 'P',
                                               'U', 'T', '-', 'B', 'Y', 'T', 'E', 'S'};
    return bytes;
}

const std::vector<uint8_t>& canary() {
    static const std::vector<uint8_t> bytes = canaryBytes(0x9E, 37);
    return bytes;
}

struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool take(size_t n) {
        if (n > size - pos) return false;
        pos += n;
        return true;
    }
};

// Export data begin at export 0's stored offset, and the repack fills the room before it
// with zero bytes, as the format says; an info file that puts them far out (up to 2 GiB)
// costs that many bytes and seconds and finds nothing new, so such inputs are skipped.
constexpr uint32_t kFarthestDataStart = 1u << 20;

// Lays out the source directory; *skip is set for an input that is skipped.
void layOut(const uint8_t* data, size_t size, const fs::path& src, bool* skip) {
    Cursor c{data, size, 0};
    const uint32_t infoLength = peekU32(data, size, 0);
    if (!c.take(4) || !c.take(infoLength)) return;
    std::vector<uint8_t> info(data + 4, data + 4 + infoLength);
    writeWhole(src / ".UPKpkginfo", info);

    UpkInfo record;
    record.titleLayouts = false;   // as UPKrepack reads the info file
    bool named = false;
    if (FILE* f = openStream(src / ".UPKpkginfo", "rb")) {
        named = readSummary(&record, f) >= 0 && readNameTable(f, &record) > 0 &&
                readImportTable(f, &record) > 0 && readExportTable(f, &record) > 0;
        std::fclose(f);
    }
    if (named && record.exportTable[0].serialOffset > kFarthestDataStart) {
        *skip = true;
        return;
    }
    for (size_t entries = 0; entries < kMostRepackEntries && c.pos < size; ++entries) {
        const size_t at = c.pos;
        if (!c.take(4)) break;
        const uint8_t kind = data[at] % 3;
        const uint16_t number = peekU16(data, size, at + 1);
        const size_t nameLength = data[at + 3];
        if (!c.take(nameLength)) break;
        std::string name(reinterpret_cast<const char*>(data + at + 4), nameLength);
        const uint16_t contentLength = peekU16(data, size, c.pos);
        if (!c.take(2)) break;
        const size_t contentAt = c.pos;
        if (!c.take(contentLength)) break;
        placeRepackEntry(named ? &record : nullptr, kind, number, name, data + contentAt,
                         contentLength, src);
    }
    releaseUpkInfo(&record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("repack");
    const fs::path src = area.work / "src";
    const fs::path out = area.work / "out";
    const fs::path output = out / "pkg.upk";
    const fs::path log = area.work / "run.log";
    std::error_code ec;
    fs::create_directories(src, ec);
    fs::create_directories(out, ec);
    if (!fs::exists(area.work / "canary.bin")) writeWhole(area.work / "canary.bin", canary());
    writeWhole(output, oldOutput());

    bool skip = false;
    layOut(data, size, src, &skip);
    if (skip) {
        emptyDirectory(src);
        return 0;
    }
    const size_t sourceFiles = filesBelow(src);
    // An entry may itself be named ".UPKpkginfo" and take the info file's place: the source
    // is what the layout left, and that is what must still be there afterwards.
    const std::vector<uint8_t> sourceInfo = readWhole(src / ".UPKpkginfo");
    int result;
    {
        KeepDirectory keep;
        const FuzzText srcPath = libraryPath(src);
        const FuzzText outputPath = libraryPath(output);
        const FuzzText logPath = libraryPath(log);
        result = UPKrepack(srcPath.c_str(), outputPath.c_str(), 1, logPath.c_str());
    }
    FUZZ_CHECK(result == 0 || result == -1, "result " + std::to_string(result));
    checkWorkAreaHolds(area, {"canary.bin", "out", "run.log", "src", "tmp"});
    FUZZ_CHECK(readWhole(area.work / "canary.bin") == canary(), "canary changed");
    FUZZ_CHECK(entriesOf(area.temp).empty(), "left in the temporary directory");
    FUZZ_CHECK(filesBelow(src) == sourceFiles, "source directory changed");
    FUZZ_CHECK(readWhole(src / ".UPKpkginfo") == sourceInfo, "package info file changed");

    const std::vector<uint8_t> now = readWhole(output);
    const std::vector<std::string> made = entriesOf(out);
    if (result == 0) {
        FUZZ_CHECK((made == std::vector<std::string>{"pkg.upk", "pkg.upk.bak"}),
                   "output directory after success");
        FUZZ_CHECK(readWhole(out / "pkg.upk.bak") == oldOutput(), "backup holds the old output");
        FUZZ_CHECK(now != oldOutput(), "new package written");
        const std::vector<uint8_t> input(data, data + size);
        if (!containsBytes(input, canary()))
            FUZZ_CHECK(!containsBytes(now, canary()), "a file outside the source was read");
    } else {
        FUZZ_CHECK(made == std::vector<std::string>{"pkg.upk"}, "output directory after failure");
        FUZZ_CHECK(now == oldOutput(), "output changed by a failed repack");
    }
    emptyDirectory(src);
    emptyDirectory(out);
    fs::remove(log, ec);
    return 0;
}
