// A writer's save, see writer_save.h.
#include "api/writer_save.h"

#include <algorithm>
#include <new>

#include "api/api_text.h"
#include "api/writer_handle.h"
#include "compress/chunk_plan.h"
#include "compress/compressed_output.h"
#include "compress/output_files.h"
#include "patch/package_patch.h"
#include "platform/platform.h"

namespace {

// The encoders a save may run at once.
constexpr uint32_t kMostThreads = 256;

// The state of one save, handed to the hooks below as their context. `plan` is declared before
// `compressed` so that it is destroyed after it, since the compressed output holds it.
struct SaveRun {
    const kestrune_save_options* options = nullptr;
    bool compress = false;
    CompressSettings settings;
    ChunkPlan plan;                 // held by the compressed output until it is released
    CompressedOutput compressed;
    PackageOutput file = {nullptr, nullptr};
    uint64_t total = 0;
    uint64_t done = 0;
    uint64_t compressedSize = 0;
    bool cancelled = false;
    KString outputPath;
    SizeFile sizeFile;
};

// Returns false once the save is cancelled. A nonzero answer from the caller's callback sets
// `cancelled`, and nothing clears it again; without a callback a save can't be cancelled.
bool askProgress(SaveRun* run) {
    const kestrune_save_options& o = *run->options;
    if (o.progress && o.progress(o.progress_context, run->done, run->total, nullptr) != 0)
        run->cancelled = true;
    return !run->cancelled;
}

// Fits writeCompressed to the PackageOutput form, in which 0 is success and anything else stops
// the writing.
int writeCompressedBytes(void* context, const uint8_t* data, size_t size) {
    SaveRun* run = static_cast<SaveRun*>(context);
    return writeCompressed(&run->compressed, data, size) == kCompressOk ? 0 : -1;
}

// Every byte of the uncompressed form passes here, on the caller's thread.
int writeCounted(void* context, const uint8_t* data, size_t size) {
    SaveRun* run = static_cast<SaveRun*>(context);
    // `file` is either the plain file or the compressor. Counting comes after the write, so
    // progress tells only bytes that were accepted, and in uncompressed bytes either way.
    if (run->file.write(run->file.context, data, size) != 0) return -1;
    run->done += size;
    return askProgress(run) ? 0 : -1;
}

// Sets up the chain the package's bytes pass through: writeCounted first, then the file directly
// or writeCompressedBytes on the way to it. The caller is asked once before any byte is written,
// with `done` at 0.
int beginOutput(void* context, const UpkInfo* tables, uint64_t size, FILE* file,
                PackageOutput* output) {
    SaveRun* run = static_cast<SaveRun*>(context);
    // Set before the first askProgress, which passes it to the caller.
    run->total = size;
    run->file = fileOutput(file);
    if (run->compress) {
        // As the compressing repack begins (compress/compressed_repack.cpp): a summary that
        // carries compression words already would not expand to the package.
        if ((tables->packageFlags & kCompressedPackageFlag) != 0 || tables->compressionFlags != 0 ||
            tables->chunkCount != 0)
            return -1;
        // Chunks cover the bytes from `start` to `size`, so there must be something after `start`
        // to plan. A whole-file package needs no plan and skips this test.
        const uint64_t start = compressedChunksStart(tables);
        if (!run->settings.wholeFile &&
            (start >= size || planChunks(tables, start, size, &run->plan) != 0))
            return -1;
        if (openCompressedOutput(&run->compressed, file, run->settings, size, tables, &run->plan) !=
            kCompressOk)
            return -1;
        // Takes the place of the plain file output, so from here bytes reach the file only through
        // the compressor.
        run->file = PackageOutput{writeCompressedBytes, run};
    }
    *output = PackageOutput{writeCounted, run};
    return askProgress(run) ? 0 : -1;
}

// The compressed output must be finished before its size is known. For a whole-file package the
// size file is then prepared with the uncompressed total, and `committed` puts it in place.
int endOutput(void* context) {
    SaveRun* run = static_cast<SaveRun*>(context);
    if (!run->compress) return 0;
    if (finishCompressedOutput(&run->compressed, &run->compressedSize) != kCompressOk) return -1;
    if (run->settings.wholeFile &&
        prepareSizeFile(&run->sizeFile, run->outputPath.c_str(), run->total) != 0)
        return -1;
    return 0;
}

int committed(void* context) {
    SaveRun* run = static_cast<SaveRun*>(context);
    return run->compress && run->settings.wholeFile ? commitSizeFile(&run->sizeFile) : 0;
}

// Asked once the whole package is written, before it is moved into place.
bool lastCall(void* context) {
    SaveRun* run = static_cast<SaveRun*>(context);
    // The answer is turned round: askProgress says whether to go on, while this hook says whether
    // to stop. A callback that returns 1 makes askProgress false and this true.
    return !askProgress(run);
}

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

}  // namespace

// Several failures share a status: too large and a failed output both become KESTRUNE_E_OUTPUT. A
// value not listed is reported as KESTRUNE_E_DAMAGED, so a new failure kind needs its own case
// here.
int patchFailureStatus(int failure) {
    switch (failure) {
    case kPatchDone: return KESTRUNE_OK;
    case kPatchOpen: return KESTRUNE_E_OPEN;
    case kPatchNotPackage: return KESTRUNE_E_NOT_PACKAGE;
    case kPatchCompressed: return KESTRUNE_E_ARGUMENT;
    case kPatchInput: return KESTRUNE_E_INPUT;
    case kPatchTooLarge: return KESTRUNE_E_OUTPUT;
    case kPatchMemory: return KESTRUNE_E_MEMORY;
    case kPatchOutput: return KESTRUNE_E_OUTPUT;
    case kPatchCancelled: return KESTRUNE_E_CANCELLED;
    default: return KESTRUNE_E_DAMAGED;
    }
}

// Checks the options and the path first, so a bad argument is refused before patchPackage runs.
// The writer's replacements aren't changed, and *result is written only on success.
int saveWriter(kestrune_writer* writer, const char* pathUtf8, const kestrune_save_options& options,
               kestrune_save_result* result, std::string* message) {
    SaveRun run;
    run.options = &options;
    if (options.method != KESTRUNE_METHOD_NONE && options.method != KESTRUNE_METHOD_LZO &&
        options.method != KESTRUNE_METHOD_ZLIB)
        return fail(message, KESTRUNE_E_ARGUMENT,
                    "no such compression method: " + std::to_string(options.method));
    if (options.level != KESTRUNE_LEVEL_BEST && options.level != KESTRUNE_LEVEL_FAST)
        return fail(message, KESTRUNE_E_ARGUMENT,
                    "no such compression level: " + std::to_string(options.level));
    if (options.whole_file && options.method == KESTRUNE_METHOD_NONE)
        return fail(message, KESTRUNE_E_ARGUMENT, "a whole-file package needs a compression method");
    run.compress = options.method != KESTRUNE_METHOD_NONE;
    // With no compression this picks kCodecLzo, which has no effect because the hooks look at
    // `compress` first.
    run.settings.method = options.method == KESTRUNE_METHOD_ZLIB ? kCodecZlib : kCodecLzo;
    run.settings.level = options.level == KESTRUNE_LEVEL_FAST ? kLevelFast : kLevelBest;
    run.settings.wholeFile = options.whole_file != 0;
    // Kept between 1 and 256: 0, the default, gives 1, 8 stays 8 and 1000 gives 256.
    run.settings.threads = int(std::max<uint32_t>(1, std::min(options.threads, kMostThreads)));

    if (!wideFromUtf8(pathUtf8, &run.outputPath) || run.outputPath.empty())
        return fail(message, KESTRUNE_E_ARGUMENT, "the path is empty or not UTF-8");
    PathStatus status{};
    // A path that can't be found is no error here, as the output need not exist yet.
    if (statPath(run.outputPath.c_str(), &status) == 0 && status.isDirectory)
        return fail(message, KESTRUNE_E_OUTPUT, std::string(pathUtf8) + ": the output is a directory");

    std::vector<PatchReplacement> replacements;
    replacements.reserve(writer->replaced.size());
    for (const auto& entry : writer->replaced) {
        PatchReplacement r;
        r.index = entry.first;
        // Points into the writer's own vector without copying, so the writer's map must not change
        // until patchPackage returns.
        r.bytes = entry.second.bytes.data();
        r.size = entry.second.bytes.size();
        r.path = entry.second.path;
        replacements.push_back(std::move(r));
    }
    PatchRequest request;
    request.package = writer->readPath;
    request.packageStream = writer->stream;
    request.replacements = &replacements;
    request.output = run.outputPath;
    // The suffix is added to the full name: an output of Out.upk is backed up as Out.upk.bak.
    if (options.backup) request.backup = run.outputPath + KT(".bak");
    request.keepOffsets = options.keep_offsets != 0;
    request.cancelled = lastCall;
    // The hooks reach `run` through this pointer and the one below, so it must live until
    // patchPackage returns.
    request.cancelContext = &run;
    request.outputHooks.begin = beginOutput;
    request.outputHooks.end = endOutput;
    request.outputHooks.committed = committed;
    request.outputHooks.context = &run;

    PatchResult patched;
    if (patchPackage(request, &patched) != 0) {
        // Tested before the failure code, because a cancel reaches the patch as a hook that
        // returned -1, which it could report as a failed write.
        if (run.cancelled) return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
        return fail(message, patchFailureStatus(patched.failure),
                    utf8FromWide(patched.error.c_str(), patched.error.size()));
    }
    kestrune_save_result& full = *result;
    full.uncompressed_size = patched.size;
    // The compressed size comes from endOutput; without compression the file is as large as the
    // package, and both sizes agree.
    full.file_size = run.compress ? run.compressedSize : patched.size;
    full.replaced = patched.replaced;
    full.bulk_moved = patched.bulk.moved;
    full.bulk_exports = patched.bulk.exports;
    full.bulk_unplaced = uint32_t(patched.bulk.unplaced.size());
    full.backed_up = patched.backedUp ? 1 : 0;
    return KESTRUNE_OK;
}
