// Package compression from a file, see package_compress.h. An input whose summary carries
// the compressed flag or compression words is refused: its compressed form would expand to
// a summary without them, not to the input.
#include "compress/package_compress.h"

#include <cstdlib>

#include "codec/codec_method.h"
#include "compress/output_files.h"
#include "package/byte_reader.h"
#include "package/export_table.h"
#include "package/summary.h"

namespace {

constexpr size_t kReadPiece = size_t(1) << 20;

bool hasTag(const UpkInfo& info) {
    return loadU32(info.packageTag) == kPackageTag;
}

// A reader takes a file for a whole-file stream when the word after the tag is a power of
// two from 4096 to 4 MiB (a real package's fileVersion is far below, with licenseeVersion
// above it); a chunked package whose versions form such a word could be taken for one.
bool versionsLikeBlockSize(const UpkInfo& info) {
    const uint32_t word = uint32_t(info.fileVersion) | uint32_t(info.licenseeVersion) << 16;
    return word >= 4096 && word <= (uint32_t(4) << 20) && (word & (word - 1)) == 0;
}

}  // namespace

PackageCompressStatus compressPackageFile(FILE* in, FILE* out, const CompressSettings& options,
                                          PackageCompressResult* result) {
    *result = PackageCompressResult();
    const int64_t size = sizeOfFile(in);
    if (size < 0 || seekFile(in, 0) != 0) return kPackageReadFailed;
    if (uint64_t(size) > kLargestPackage) return kPackageTooLarge;
    result->uncompressedSize = uint64_t(size);

    UpkInfo info;
    // A summary that ends at 0 (a name table at offset 0) cannot be written back by the
    // expansion, so its compressed form would not expand.
    if (readSummary(&info, in) <= 0 || !hasTag(info)) return kPackageNotPackage;
    if (versionsLikeBlockSize(info)) return kPackageLikeWholeFile;
    if ((info.packageFlags & kCompressedPackageFlag) != 0 || info.compressionFlags != 0 ||
        info.chunkCount != 0)
        return kPackageAlreadyCompressed;

    ChunkPlan plan;
    if (!options.wholeFile) {
        if (info.exportCount != 0 && readExportTable(in, &info) < 0) return kPackageBadExportTable;
        const uint64_t start = compressedChunksStart(&info);
        if (start >= uint64_t(size)) return kPackageNotPackage;
        if (planChunks(&info, start, uint64_t(size), &plan) != 0) {
            result->output = kCompressNoMemory;
            return kPackageOutputFailed;
        }
        result->chunkCount = plan.count;
    }
    releaseExportTable(&info);

    CompressedOutput output;
    CompressStatus status =
        openCompressedOutput(&output, out, options, uint64_t(size), &info, &plan);
    uint8_t* piece = static_cast<uint8_t*>(std::malloc(kReadPiece));
    if (status == kCompressOk && !piece) status = kCompressNoMemory;
    bool readFailed = status == kCompressOk && seekFile(in, 0) != 0;
    bool stopped = false;
    uint64_t left = uint64_t(size);
    while (status == kCompressOk && !readFailed && left > 0) {
        if ((options.cancelled && options.cancelled()) ||
            (options.stopAt && options.stopAt(options.stopContext, uint64_t(size) - left,
                                              uint64_t(size)))) {
            stopped = true;
            break;
        }
        const size_t want = left < kReadPiece ? size_t(left) : kReadPiece;
        if (readFile(piece, want, in) != want) {
            readFailed = true;
            break;
        }
        status = writeCompressed(&output, piece, want);
        left -= want;
    }
    std::free(piece);
    if (!stopped && status == kCompressOk && !readFailed && options.stopAt &&
        options.stopAt(options.stopContext, uint64_t(size), uint64_t(size)))
        stopped = true;
    if (stopped) return kPackageCancelled;
    if (readFailed) return kPackageReadFailed;
    if (status == kCompressOk) status = finishCompressedOutput(&output, &result->compressedSize);
    result->output = status;
    if (status == kCompressTooLarge) return kPackageTooLarge;
    if (status == kCompressExpandsLonger) return kPackageExpandsOtherwise;
    return status == kCompressOk ? kPackageCompressed : kPackageOutputFailed;
}

int checkCompressedSummary(const kchar* path, const UpkInfo* summary) {
    FILE* f = openFile(path, "rb");
    if (!f) return -1;
    UpkInfo info;
    const int64_t end = readSummary(&info, f);
    closeFile(f);
    if (end < 0) return -1;
    return info.folderNameLength == summary->folderNameLength &&
                   info.middleSize == summary->middleSize &&
                   (info.packageFlags & kCompressedPackageFlag) != 0 && info.chunkCount != 0
               ? 0
               : 1;
}

PackageCompressStatus compressPackagePath(const kchar* inputPath, const kchar* outputPath,
                                          const CompressSettings& settings,
                                          PackageCompressResult* result) {
    *result = PackageCompressResult();
    FILE* in = openFile(inputPath, "rb");
    if (!in) return kPackageOpenFailed;
    OutputFiles files;
    if (beginOutputFiles(outputPath, settings.wholeFile, &files) != 0) {
        closeFile(in);
        return kPackageCommitFailed;
    }
    PackageCompressStatus status = compressPackageFile(in, files.output, settings, result);
    if (status == kPackageCompressed && !settings.wholeFile) {
        // Read back as every reader will read it.
        UpkInfo summary;
        const bool read = seekFile(in, 0) == 0 && readSummary(&summary, in) > 0;
        const int check = !read || std::fflush(files.output) != 0
                              ? -1
                              : checkCompressedSummary(files.tempPath, &summary);
        if (check != 0) status = check > 0 ? kPackageExpandsOtherwise : kPackageReadFailed;
    }
    closeFile(in);
    if (status != kPackageCompressed) {
        abandonOutputFiles(&files);
        return status;
    }
    return commitOutputFiles(&files, result->uncompressedSize) == 0 ? kPackageCompressed
                                                                    : kPackageCommitFailed;
}
