// One package compressed, see compress_operation.h.
#include "api/compress_operation.h"

#include "api/api_text.h"
#include "api/operation_paths.h"
#include "api/uncompressed_input.h"
#include "compress/package_compress.h"
#include "decompress/size_file_retire.h"
#include "kestrune/package.h"
#include "package/title_layout.h"
#include "platform/platform.h"
#include "workers/thread_count.h"

namespace {

// Compresses one package into a new file and reports what was made. The output path is settled
// first, then the input is opened in its uncompressed form, the codec and settings are chosen, and
// the compressor writes the target. A failure leaves through this helper, which sets the message
// and returns the status together, except that a failed input open passes on its own. Only after a
// successful write are the backup and the size file beside the target looked at.
int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

// The codec a package in a title's layout is written with when no method is given: the one
// the title writes itself, so that its game loads the output. 0 for the standard layout
// (and for a title whose codec is not written here).
uint32_t titleCodec(const UpkInfo& info) {
    if (isStandardLayout(info.layout)) return 0;
    const uint32_t codec = info.layout->codec;
    return codec == kCodecLzo || codec == kCodecZlib ? codec : 0;
}

// The compressor's second result, result.output, is consulted only for kPackageOutputFailed; there
// memory and write failures get their own codes and the rest count as bad input.
int statusOf(PackageCompressStatus status, const PackageCompressResult& result) {
    switch (status) {
    case kPackageOpenFailed:
    case kPackageReadFailed: return KESTRUNE_E_OPEN;
    case kPackageNotPackage: return KESTRUNE_E_NOT_PACKAGE;
    case kPackageCommitFailed: return KESTRUNE_E_OUTPUT;
    case kPackageCancelled: return KESTRUNE_E_CANCELLED;
    case kPackageOutputFailed:
        return result.output == kCompressNoMemory ? KESTRUNE_E_MEMORY
               : result.output == kCompressWriteFailed ? KESTRUNE_E_OUTPUT
                                                        : KESTRUNE_E_INPUT;
    default: return KESTRUNE_E_INPUT;   // the package cannot be given a compressed form
    }
}

std::string statusText(PackageCompressStatus status, const PackageCompressResult& result,
                       const std::string& target, const KString& input) {
    // The path is probed again for a precise reason. If it opens by now the probe gives nothing,
    // and the general wording in the switch below is used.
    if (status == kPackageOpenFailed || status == kPackageReadFailed) {
        const std::string open = openFailureText(input);
        if (!open.empty()) return open;
    }
    switch (status) {
    case kPackageNotPackage: return summaryFailureText(input);
    case kPackageAlreadyCompressed:
        return "its summary carries compression words but it holds no chunks to expand";
    case kPackageBadExportTable: return "its export table cannot be read";
    case kPackageExpandsOtherwise:
        return "its compressed form would not expand back to it (its summary's generation "
               "records or its dependsOffset would be read otherwise once compressed)";
    case kPackageLikeWholeFile:
        return "its file and licensee versions read as a whole-file stream's block size, so "
               "its compressed form could not be told apart from one";
    case kPackageTooLarge: return "the package or its compressed form would reach 2 GiB";
    case kPackageReadFailed: return "the package cannot be read";
    case kPackageOpenFailed: return "cannot open package: it could not be read";
    case kPackageCommitFailed: return "cannot write " + target;
    case kPackageCancelled: return "cancelled";
    default: break;
    }
    // Reached for kPackageOutputFailed, whose cause lies in result.output, and for any status
    // without words of its own above.
    switch (result.output) {
    case kCompressNoMemory: return "not enough memory";
    case kCompressEncodeFailed: return "a block could not be encoded";
    case kCompressWriteFailed: return "cannot write " + target;
    default: return "the compressed form could not be made";
    }
}

}  // namespace

int runCompress(CompressRequest* request, CompressOutcome* outcome, std::string* message) {
    OperationProgress* progress = &request->progress;
    // Asked before any path is touched, so a request cancelled beforehand opens and writes
    // nothing.
    if (progressSaysStop(progress, 0, 0)) return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    // Stored in the outcome before anything can fail on it, so the caller can name the target
    // after a later failure too. Without a given output, the tagged name goes into the input's own
    // folder.
    outcome->output = request->output.empty()
                          ? pathJoin(pathParent(request->input),
                                     taggedName(pathLeaf(request->input), KT(".compressed")))
                          : request->output;
    const KString& target = outcome->output;
    // Checked before the input is opened, so this refusal costs no expansion.
    if (target == request->input)
        return fail(message, KESTRUNE_E_OUTPUT, "the output would replace the package itself");

    // Stays in scope to the end of the function because its readPath is what the compressor reads
    // and what the failure text probes; for a compressed package that is the expanded form, not
    // request->input.
    UncompressedInput input;
    const int opened = openUncompressedInput(request->input, &input, message);
    if (opened != KESTRUNE_OK) return opened;
    CompressSettings settings;
    // Only the two known codec numbers are cast to CodecMethod; 0 means none was given, and any
    // other number, such as 3, is refused below.
    if (request->method == kCodecZlib || request->method == kCodecLzo) {
        settings.method = CodecMethod(request->method);
    } else if (request->method != 0) {
        return fail(message, KESTRUNE_E_ARGUMENT, "the method is neither zlib (1) nor LZO (2)");
    } else {
        // The title can be asked only now, because its layout comes from the summary read while
        // opening the input.
        const uint32_t codec = titleCodec(input.info);
        if (codec == 0)
            return fail(message, KESTRUNE_E_ARGUMENT,
                        "needs --method lzo or --method zlib (only a package in another title's "
                        "layout has a codec of its own)");
        settings.method = CodecMethod(codec);
    }
    settings.level = request->fast ? kLevelFast : kLevelBest;
    settings.wholeFile = request->wholeFile;
    // Zero or a negative count leaves the number of threads to the pool.
    settings.threads = request->threads > 0 ? request->threads : int(poolThreads());
    // The compressor calls back with this context to learn whether to stop, so the request must
    // outlive the call.
    settings.stopAt = progressStopAt;
    settings.stopContext = progress;

    const KString backup = target + KT(".bak");
    PathStatus before{};
    // Must be taken before compressing, since afterwards a new backup looks the same as an old
    // one. It is true only when the target exists and its .bak does not: with both present, the
    // .bak found later is the earlier one and is not reported. Only the return values count, so
    // both calls can share one record.
    const bool backupNew =
        statPath(target.c_str(), &before) == 0 && statPath(backup.c_str(), &before) != 0;
    PackageCompressResult result;
    const PackageCompressStatus status =
        compressPackagePath(input.readPath.c_str(), target.c_str(), settings, &result);
    if (status != kPackageCompressed)
        return fail(message, statusOf(status, result),
                    statusText(status, result, utf8Path(target), input.readPath));
    PathStatus after{};
    // Both halves are needed: a backup was possible beforehand, and the .bak is really there now.
    outcome->backedUp = backupNew && statPath(backup.c_str(), &after) == 0;
    outcome->uncompressedSize = result.uncompressedSize;
    outcome->compressedSize = result.compressedSize;
    outcome->chunkCount = result.chunkCount;
    outcome->method = settings.method;
    outcome->fromUncompressedForm = input.expanded;
    // A whole-file stream needs the size file beside it, so that file is left alone and -1 records
    // that nothing was retired. A chunked package does not use one, so a leftover from an earlier
    // output at this path is dealt with here.
    if (settings.wholeFile) {
        outcome->sizeFile = -1;
    } else {
        KString sizeFile, sizeBackup;
        // Runs only once the package is written, and its result does not change the status: the
        // caller still gets KESTRUNE_OK and must look at sizeFile and sizeFileError.
        outcome->sizeFile =
            retireSizeFileBeside(target, &sizeFile, &sizeBackup, &outcome->sizeFileError);
    }
    return KESTRUNE_OK;
}
