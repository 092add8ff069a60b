// Any bytes as a package, unpacked with UPKunpack into a directory of its own (with the run
// log in a file and the detail logs on): the result is 0 or -1, nothing is written outside
// the destination directory (the package, its folder, the levels above and the library's
// temporary directory hold afterwards exactly what they held before), nothing is left in
// the temporary directory, and there is no out-of-bounds access, leak or hang.
#include <algorithm>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("unpack");
    const std::filesystem::path in = area.work / "in";
    const std::filesystem::path out = area.work / "out";
    const std::filesystem::path package = in / "pkg.upk";
    const std::filesystem::path log = area.work / "run.log";
    std::error_code ec;
    std::filesystem::create_directories(in, ec);
    std::filesystem::create_directories(out, ec);
    if (!writeWhole(package, data, size)) return 0;

    int result;
    {
        KeepDirectory keep;
        const FuzzText packagePath = libraryPath(package);
        const FuzzText outPath = libraryPath(out);
        const FuzzText logPath = libraryPath(log);
        result = UPKunpack(packagePath.c_str(), outPath.c_str(), 1, logPath.c_str(), 1);
    }
    FUZZ_CHECK(result == 0 || result == -1, "result " + std::to_string(result));
    checkWorkAreaHolds(area, {"in", "out", "run.log", "tmp"});
    FUZZ_CHECK(entriesOf(in) == std::vector<std::string>{"pkg.upk"}, "beside the package");
    const std::vector<uint8_t> after = readWhole(package);
    FUZZ_CHECK(after.size() == size && std::equal(after.begin(), after.end(), data),
               "the package itself was changed");
    const std::vector<std::string> made = entriesOf(out);
    FUZZ_CHECK(made.empty() || made == std::vector<std::string>{"pkg"},
               "beside the destination: " + (made.empty() ? std::string() : made[0]));
    FUZZ_CHECK(entriesOf(area.temp).empty(), "left in the temporary directory");
    if (result == 0) {
        FUZZ_CHECK(std::filesystem::exists(out / "pkg" / ".UPKpkginfo"), "package info file");
    }
    emptyDirectory(out);
    std::filesystem::remove(log, ec);
    return 0;
}
