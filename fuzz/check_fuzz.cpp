// Any bytes as a package checked as the game reads it: the check ends with clean, findings or
// unreadable, and says so consistently (clean holds no finding, a finding names an export
// of the table or none); nothing is left in the work area, the expansion's private directory
// included. The time and memory bounds are the fuzzer's (-timeout, -rss_limit_mb).
#include "check/package_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("check");
    const std::filesystem::path package = area.work / "pkg.upk";
    FUZZ_CHECK(writeWhole(package, data, size), "package written");

    CheckReport report;
    const CheckStatus status = checkPackage(libraryPath(package).c_str(), &report);
    FUZZ_CHECK(status == report.status, "status returned and kept");
    FUZZ_CHECK(status == kCheckClean || status == kCheckFound || status == kCheckUnreadable,
               "status " + std::to_string(int(status)));
    FUZZ_CHECK((status == kCheckClean) == (report.findings.empty() && report.unreadable ==
                                                                           kUnreadableNone),
               "clean exactly when nothing was found");
    for (const CheckFinding& f : report.findings) {
        FUZZ_CHECK(f.kind >= kFindSummary && f.kind <= kFindSummaryOffset, "known kind");
        FUZZ_CHECK(f.exportNumber <= report.exportCount || f.kind == kFindTable,
                   "export " + std::to_string(f.exportNumber) + " of " +
                       std::to_string(report.exportCount));
    }
    checkWorkAreaHolds(area, {"pkg.upk", "tmp"});
    std::filesystem::remove(package);
    return 0;
}
