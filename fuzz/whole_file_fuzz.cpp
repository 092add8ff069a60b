// Any bytes as a package file, told apart by content and expanded (whole-file streams, LZO
// and zlib chunks): the expansion gives written, nothing to do, or failed; written output
// is a package of the size the kind says (a whole-file stream's total), failed output is
// gone, and nothing is left anywhere else in the work area. The classification alone gives
// the same kind. Packages are read as the tool reads them: other titles' layouts (their
// chunk tables behind chunkCount), chunks sized from their own stream headers.
#include "decompress/package_expand.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("whole_file");
    const std::filesystem::path package = area.work / "pkg.upk";
    const std::filesystem::path output = area.work / "out.upk";
    FUZZ_CHECK(writeWhole(package, data, size), "package written");

    PackageKind classified;
    ExpandError classifyError;
    const int classifiedRc = classifyPackageFile(libraryPath(package).c_str(), &classified,
                                                 &classifyError);
    PackageKind kind;
    ExpandError error;
    const int rc = expandPackageToFile(libraryPath(package).c_str(), libraryPath(output).c_str(),
                                       &kind, &error);
    FUZZ_CHECK(rc == kExpandWritten || rc == kExpandNothingToDo || rc == kExpandFailed,
               "result " + std::to_string(rc));
    FUZZ_CHECK(classifiedRc != 0 || kind.kind == classified.kind, "classification agrees");
    if (rc == kExpandWritten) {
        // Measured, not read: chunks may place their bytes up to 2 GiB into the copy, with
        // the gap before them left to the file system as zeros.
        std::error_code measureError;
        const uint64_t written = std::filesystem::file_size(output, measureError);
        FUZZ_CHECK(!measureError, "output measured");
        FUZZ_CHECK(written >= 4 || kind.kind != kPackageWholeFile, "output has a tag");
        if (kind.kind == kPackageWholeFile)
            FUZZ_CHECK(written == kind.uncompressedSize, "output is the stream's total");
        checkWorkAreaHolds(area, {"out.upk", "pkg.upk", "tmp"});
    } else {
        FUZZ_CHECK(rc != kExpandFailed || error.failure != kExpandOk, "a failure says why");
        checkWorkAreaHolds(area, {"pkg.upk", "tmp"});
    }
    char text[512];
    formatExpandError(&error, "pkg.upk.uncompressed_size", text, sizeof text);
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return 0;
}
