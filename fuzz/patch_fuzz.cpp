// Any package plus a mod folder (laid out as repack_input.h says, the package in the place
// of the package info file; an entry may be named ".UPKpkginfo"), patched onto an output
// path that already holds a file. The result is 0 or -1; on 0 the output holds the new
// package whole (its size as reported, every export taken from the mod at its place with
// the mod file's bytes) and the old file is the backup; on -1 the output holds exactly what
// it held before and there is no backup. The package and the mod folder are left as they
// were, no file outside the mod folder is read (a canary beside it never shows up in the
// output), nothing is written outside the output's directory, and there is no
// out-of-bounds access, leak or hang. Naming only the exports the mod's files may belong to
// gives what naming every export gives: the same result, error and bytes.

#include "naming/unpack_names.h"
#include "fuzz_support.h"
#include "package/export_naming.h"
#include "patch/package_patch.h"
#include "patch/package_tables.h"
#include "repack_input.h"
#include "repack_layout.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t>& oldOutput() {
    static const std::vector<uint8_t> bytes = {'O', 'L', 'D', '-', 'P', 'A', 'T', 'C', 'H'};
    return bytes;
}

const std::vector<uint8_t>& canary() {
    static const std::vector<uint8_t> bytes = canaryBytes(0x5B, 41);
    return bytes;
}

// As the tool names the unpacked tree: an unpack into a destination of a fixed length.
void unpackedNames(const UpkInfo* info, void*, std::vector<UnpackedName>* names) {
    std::vector<PlannedName> planned;
    planExportNames(info, 40, &planned);
    names->clear();
    for (const PlannedName& name : planned)
        names->push_back(UnpackedName{name.file, name.natural, name.fallbackName,
                                      name.naturalUsable});
}

void someUnpackedNames(const UpkInfo* info, const ExportNameIndex& index,
                       const std::vector<uint32_t>& wanted, void*,
                       std::vector<UnpackedName>* names) {
    std::vector<PlannedName> planned;
    planSomeExportNames(info, 40, index, wanted, &planned);
    names->clear();
    for (const PlannedName& name : planned)
        names->push_back(UnpackedName{name.file, name.natural, name.fallbackName,
                                      name.naturalUsable});
}

// Export data past 1 MiB cost that many bytes and find nothing new: such inputs are skipped.
constexpr uint64_t kFarthestData = 1u << 20;

// Writes the package and the mod folder; false for an input that is skipped.
bool layOut(const uint8_t* data, size_t size, const fs::path& package, const fs::path& mod) {
    const uint32_t packageLength = peekU32(data, size, 0);
    if (packageLength > size - 4 || size < 4) return false;
    writeWhole(package, data + 4, packageLength);

    UpkInfo record;
    bool named = false;
    if (FILE* f = openStream(package, "rb")) {
        named = loadPackageTables(f, &record);
        std::fclose(f);
    }
    if (named) {
        for (uint32_t i = 0; i < record.exportCount; ++i)
            if (record.exportTable[i].serialOffset > kFarthestData) return false;
    }
    size_t pos = 4 + size_t(packageLength);
    for (size_t entries = 0; entries < kMostRepackEntries && pos + 4 <= size; ++entries) {
        const size_t at = pos;
        const uint8_t kind = data[at] % 3;
        const uint16_t number = peekU16(data, size, at + 1);
        const size_t nameLength = data[at + 3];
        pos += 4;
        if (nameLength > size - pos) break;
        std::string name(reinterpret_cast<const char*>(data + pos), nameLength);
        pos += nameLength;
        if (2 > size - pos) break;
        const uint16_t contentLength = peekU16(data, size, pos);
        pos += 2;
        if (contentLength > size - pos) break;
        const size_t contentAt = pos;
        pos += contentLength;
        placeRepackEntry(named ? &record : nullptr, kind, number, name, data + contentAt,
                         contentLength, mod);
    }
    return true;
}

// The new package holds each export taken from the mod at its place, with its bytes, where
// its tables can be read back.
void checkTakenExports(const fs::path& output, const fs::path& mod, const PatchResult& result) {
    const std::vector<uint8_t> bytes = readWhole(output);
    FUZZ_CHECK(bytes.size() == result.size, "output size " + std::to_string(bytes.size()));
    UpkInfo made;
    FILE* f = openStream(output, "rb");
    FUZZ_CHECK(f != nullptr, "output cannot be opened");
    const bool loaded = loadPackageTables(f, &made);
    std::fclose(f);
    // A package whose tables reach past the start of its export data (a name table that
    // runs into the bytes the exports are written over) gives, as its repack does, a
    // package whose tables no longer read: the exports' places cannot be checked then.
    if (!loaded) return;
    for (size_t i = 0; i < result.takenExports.size(); ++i) {
        const uint32_t index = result.takenExports[i];
        FUZZ_CHECK(index < made.exportCount, "taken export outside the table");
        std::string name;
        for (kchar c : result.takenFiles[i]) name.push_back(char(c));
        const std::vector<uint8_t> file = readWhole(below(mod, name));
        const ExportEntry& e = made.exportTable[index];
        FUZZ_CHECK(e.serialSize == file.size() && uint64_t(e.serialOffset) + e.serialSize <=
                                                      bytes.size(),
                   "export " + std::to_string(index + 1) + " has the wrong size or place");
        FUZZ_CHECK(std::equal(file.begin(), file.end(), bytes.begin() + e.serialOffset),
                   "export " + std::to_string(index + 1) + " does not hold the mod's bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("patch");
    const fs::path package = area.work / "pkg.upk";
    const fs::path mod = area.work / "mod";
    const fs::path out = area.work / "out";
    const fs::path output = out / "new.upk";
    const fs::path every = area.work / "every";   // the same patch, every export named
    std::error_code ec;
    fs::create_directories(mod, ec);
    fs::create_directories(out, ec);
    fs::create_directories(every, ec);
    if (!fs::exists(area.work / "canary.bin")) writeWhole(area.work / "canary.bin", canary());
    writeWhole(output, oldOutput());

    if (!layOut(data, size, package, mod)) {
        emptyDirectory(mod);
        fs::remove(package, ec);
        return 0;
    }
    const std::vector<uint8_t> packageBytes = readWhole(package);
    const size_t modFiles = filesBelow(mod);

    PatchRequest request;
    request.package = libraryPath(package);
    request.modDirectory = libraryPath(mod);
    request.output = libraryPath(output);
    request.backup = libraryPath(out / "new.upk.bak");
    request.unpackedNames = unpackedNames;
    request.someUnpackedNames = someUnpackedNames;
    PatchResult result;
    const int rc = patchPackage(request, &result);

    FUZZ_CHECK(rc == 0 || rc == -1, "result " + std::to_string(rc));
    checkWorkAreaHolds(area, {"canary.bin", "every", "mod", "out", "pkg.upk", "tmp"});
    FUZZ_CHECK(readWhole(area.work / "canary.bin") == canary(), "canary changed");
    FUZZ_CHECK(readWhole(package) == packageBytes, "package changed");
    FUZZ_CHECK(filesBelow(mod) == modFiles, "mod folder changed");
    const std::vector<std::string> made = entriesOf(out);
    if (rc == 0) {
        FUZZ_CHECK((made == std::vector<std::string>{"new.upk", "new.upk.bak"}),
                   "output directory after success");
        FUZZ_CHECK(readWhole(out / "new.upk.bak") == oldOutput(), "backup holds the old output");
        checkTakenExports(output, mod, result);
        const std::vector<uint8_t> input(data, data + size);
        if (!containsBytes(input, canary()))
            FUZZ_CHECK(!containsBytes(readWhole(output), canary()), "a file outside was read");
    } else {
        FUZZ_CHECK(!result.error.empty(), "a failure without an error");
        FUZZ_CHECK(made == std::vector<std::string>{"new.upk"}, "output directory after failure");
        FUZZ_CHECK(readWhole(output) == oldOutput(), "output changed by a failed patch");
    }
    const std::vector<uint8_t> written = readWhole(output);

    writeWhole(every / "new.upk", oldOutput());
    request.output = libraryPath(every / "new.upk");
    request.backup = libraryPath(every / "new.upk.bak");
    request.someUnpackedNames = nullptr;
    PatchResult full;
    FUZZ_CHECK(patchPackage(request, &full) == rc, "naming every export: another result");
    FUZZ_CHECK(full.error == result.error && full.strayFiles == result.strayFiles &&
                   full.takenExports == result.takenExports,
               "naming every export: another lookup");
    FUZZ_CHECK(readWhole(every / "new.upk") == written, "naming every export: other bytes");
    emptyDirectory(every);
    emptyDirectory(mod);
    emptyDirectory(out);
    fs::remove(package, ec);
    return 0;
}
