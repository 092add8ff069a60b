// The compressing repack, see compressed_repack.h. The repack driver calls back once every
// export is placed: the chunks are planned from the final export table and the compressing
// output takes the place of the file's own; after the last byte the streams' heads and the
// chunk table are written over their room.
#include "compress/compressed_repack.h"

#include "compress/chunk_plan.h"
#include "compress/output_files.h"
#include "interface/call_frame.h"
#include "text/text_format.h"
#include "repack/repack_driver.h"

namespace {

constexpr size_t kPathRoom = 260;

struct CompressingRepack {
    CompressSettings settings;
    CompressedOutput output;
    ChunkPlan plan;
    uint64_t size = 0;
    kchar outputPath[kPathRoom] = {};
    kchar backupPath[kPathRoom] = {};
    bool hadBackup = false;
};

int writeThrough(void* context, const uint8_t* data, size_t size) {
    CompressingRepack* repack = static_cast<CompressingRepack*>(context);
    return writeCompressed(&repack->output, data, size) == kCompressOk ? 0 : -1;
}

int beginCompressing(void* context, const UpkInfo* info, uint64_t size, FILE* file,
                     PackageOutput* output) {
    CompressingRepack* repack = static_cast<CompressingRepack*>(context);
    // A summary that already carries compression words would not expand to the repack.
    if ((info->packageFlags & kCompressedPackageFlag) != 0 || info->compressionFlags != 0 ||
        info->chunkCount != 0)
        return -1;
    repack->size = size;
    const uint64_t start = compressedChunksStart(info);
    if (!repack->settings.wholeFile &&
        (start >= size || planChunks(info, start, size, &repack->plan) != 0))
        return -1;
    if (openCompressedOutput(&repack->output, file, repack->settings, size, info,
                             &repack->plan) != kCompressOk)
        return -1;
    *output = PackageOutput{writeThrough, repack};
    return 0;
}

// After the package was moved into place (the caller's directory current again): the size
// file beside it, or the package taken back out.
int placeSizeFile(void* context) {
    CompressingRepack* repack = static_cast<CompressingRepack*>(context);
    SizeFile file;
    if (repack->outputPath[0] && prepareSizeFile(&file, repack->outputPath, repack->size) == 0) {
        file.hadBackup = repack->hadBackup;
        return commitSizeFile(&file);
    }
    PathStatus status{};
    removeFile(repack->outputPath);
    if (!repack->hadBackup && statPath(repack->backupPath, &status) == 0)
        renameFile(repack->backupPath, repack->outputPath);
    return -1;
}

int endCompressing(void* context) {
    CompressingRepack* repack = static_cast<CompressingRepack*>(context);
    uint64_t compressedSize = 0;
    return finishCompressedOutput(&repack->output, &compressedSize) == kCompressOk ? 0 : -1;
}

}  // namespace

int repackCompressed(const kchar* sourceDir, const kchar* outputPath, unsigned char logSwitch,
                     const kchar* logPath, const CompressSettings& settings,
                     bool moveBulkData) {
    CallFrame frame;
    if (beginCall(&frame, logSwitch, logPath, KT("UPKRepacking...\n")) != 0) return -1;
    frame.titleLayouts = true;
    RepackOptions options;
    options.moveBulkData = moveBulkData;
    return repackCompressedIn(&frame, sourceDir, outputPath, settings, options);
}

int repackCompressedIn(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath,
                       const CompressSettings& settings, const RepackOptions& given) {
    CompressingRepack repack;
    repack.settings = settings;
    // The output as the driver names it, relative to the caller's directory, and whether its
    // backup is there before the package is moved into place.
    if (settings.wholeFile) {
        const kchar* base = outputPath ? outputPath : sourceDir;
        PathStatus status{};
        if (base && formatText(repack.outputPath, kPathRoom, KT("%s%s"), base,
                               outputPath ? KT("") : KT(".upk")) < kPathRoom &&
            formatText(repack.backupPath, kPathRoom, KT("%s.bak"), repack.outputPath) <
                kPathRoom)
            repack.hadBackup = statPath(repack.backupPath, &status) == 0;
    }
    const RepackOutputHooks hooks{beginCompressing, endCompressing,
                                  settings.wholeFile ? placeSizeFile : nullptr, &repack};
    RepackOptions options = given;
    options.boundDataStart = true;
    return runRepackWith(frame, sourceDir, outputPath, &hooks, &options);
}
