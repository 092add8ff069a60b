// Expansion of every compressed kind, see package_expand.h.
#include "decompress/package_expand.h"

#include <cstdlib>

#include "decompress/package_decompress.h"
#include "decompress/size_file.h"
#include "decompress/whole_file.h"
#include "package/summary.h"
#include "platform/platform.h"

namespace {

// Turns a package into its uncompressed form by classifying it and handing it to the chunk or the
// whole-file decoder. expandPackageToFile classifies by path before it creates the output, then
// calls expandPackage, which opens and classifies the package again and picks the decoder. The
// outcome travels back as a kExpand code, with the cause in the ExpandError that the steps share.
constexpr size_t kOutputBuffer = size_t(1) << 20;

int failWith(ExpandError* error, ExpandFailure failure) {
    error->failure = failure;
    return kExpandFailed;
}

int expandChunks(FILE* package, FILE* out, const PackageKind* kind, ExpandError* error) {
    UpkInfo info;
    // Classification has moved the file position, so the summary is read again from the start;
    // that leaves the file at the chunk table, where expandChunkedPackage needs it.
    if (seekFile(package, 0) != 0 || readSummary(&info, package) < 0)
        return failWith(error, kExpandNotPackage);
    return expandChunkedPackage(&info, package, out, kind->method, error) == 0 ? kExpandWritten
                                                                               : kExpandFailed;
}

int expandWholeFile(const kchar* packagePath, FILE* package, FILE* out, PackageKind* kind,
                    ExpandError* error) {
    uint64_t promised = 0;
    const int sizeFile = readSizeFile(packagePath, &promised);
    if (sizeFile < 0) {
        error->sizeFileUnreadable = true;
        return failWith(error, kExpandSizeFile);
    }
    // Checked before any output: with 1000 in the size file and 1200 in the stream header, this
    // fails with expected 1000 and found 1200.
    if (sizeFile > 0 && promised != kind->uncompressedSize) {
        error->expected = promised;
        error->found = kind->uncompressedSize;
        return failWith(error, kExpandSizeFile);
    }
    WholeFileStream stream;
    int rc = openWholeFileStream(package, kind->fileSize, &stream, error);
    if (rc == 0) rc = expandWholeFileStream(package, &stream, out, error);
    // Released on failure too, since a failed open can leave the table allocated.
    releaseWholeFileStream(&stream);
    return rc == 0 ? kExpandWritten : kExpandFailed;
}

}  // namespace

int expandPackage(const kchar* packagePath, FILE* out, PackageKind* kind, ExpandError* error) {
    *kind = PackageKind();
    *error = ExpandError();
    FILE* package = openFile(packagePath, "rb");
    if (!package) return failWith(error, kExpandRead);
    int rc = kExpandFailed;
    if (classifyPackage(package, kind, error) == 0) {
        switch (kind->kind) {
        case kPackageUncompressed: rc = kExpandNothingToDo; break;
        case kPackageRefused:
            refusalError(*kind, error);
            rc = kExpandFailed;
            break;
        case kPackageChunks: rc = expandChunks(package, out, kind, error); break;
        case kPackageWholeFile: rc = expandWholeFile(packagePath, package, out, kind, error); break;
        }
    }
    closeFile(package);
    return rc;
}

int expandPackageToFile(const kchar* packagePath, const kchar* outputPath, PackageKind* kind,
                        ExpandError* error) {
    // Classified first, so that nothing is made for a package that needs nothing or is
    // refused.
    if (classifyPackageFile(packagePath, kind, error) != 0) return kExpandFailed;
    if (kind->kind == kPackageUncompressed) return kExpandNothingToDo;
    if (kind->kind == kPackageRefused) {
        refusalError(*kind, error);
        return kExpandFailed;
    }
    FILE* out = openFile(outputPath, "wb");
    if (!out) return failWith(error, kExpandWrite);
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kOutputBuffer));
    if (buffer) std::setvbuf(out, reinterpret_cast<char*>(buffer), _IOFBF, kOutputBuffer);
    int rc = expandPackage(packagePath, out, kind, error);
    if (closeFile(out) != 0 && rc == kExpandWritten) rc = failWith(error, kExpandWrite);
    std::free(buffer);
    if (rc != kExpandWritten) removeFile(outputPath);
    return rc;
}
