// The C entry points of the operations (include/kestrune/convert.h): arguments checked, the
// work done by the operation's own file (compress_operation, decompress_operation), its
// outcome given as the caller's result record. Built into each host of the library, as the
// package API's entry points are.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "api/api_records.h"
#include "api/compress_operation.h"
#include "api/decompress_operation.h"
#include "api/operation_paths.h"
#include "api/repack_operation.h"
#include "api/size_file_code.h"
#include "api/unpack_operation.h"
#include "decompress/size_file_retire.h"
#include "kestrune/convert.h"
#include "text/utf8_text.h"

namespace {

int badArgument(kestrune_error* err) {
    return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
}

// False for a null pointer as well as for text that does not convert, so callers with an optional
// path test the pointer for null first and leave the request's field empty.
bool pathArgument(const char* utf8, KString* out) { return utf8 && wideFromUtf8(utf8, out); }

// Gives the full record to the caller's; the owned texts its size has no room for are freed.
template <typename Record>
void giveWithTexts(Record& full, Record* out, char* Record::*const* texts, size_t count) {
    // With no record to give to, nobody else will ever hold these texts, so each one is freed
    // here.
    if (!out) {
        for (size_t i = 0; i < count; ++i) std::free(full.*texts[i]);
        return;
    }
    giveResult(full, out);
    for (size_t i = 0; i < count; ++i) {
        // The offset is measured on the live record because offsetof cannot take a pointer to
        // member. With 8-byte pointers a text at offset 16 fills bytes 16 to 23, so a record of
        // size 20 has no room for it and the text is freed.
        const size_t offset = size_t(reinterpret_cast<const char*>(&(full.*texts[i])) -
                                     reinterpret_cast<const char*>(&full));
        // Read after giveResult, so this relies on out->size still being the caller's own size and
        // not the full record's.
        if (!recordHolds(out->size, offset, sizeof(char*))) std::free(full.*texts[i]);
    }
}

// Runs one operation and turns an allocation failure into a status with a message, since C callers
// cannot catch a C++ exception. The request, outcome and message belong to the entry point and
// outlive the call, so they can still be read afterwards.
template <typename Run, typename Request, typename Outcome>
int guarded(Run run, Request* request, Outcome* outcome, std::string* message) {
    try {
        return run(request, outcome, message);
    } catch (const std::bad_alloc&) {
        *message = "not enough memory";
        return KESTRUNE_E_MEMORY;
    }
}

}  // namespace

extern "C" {

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_compress(
    const char* package, const char* output, const kestrune_compress_options* options,
    kestrune_compress_result* result, kestrune_error* err) {
    // Options may be null, but a record that is given must declare at least sizeof(size_t) bytes,
    // 8 on a 64-bit build. This comes before any other field of the options is read.
    if (!recordUsable(result) || (options && options->size < sizeof(size_t))) return badArgument(err);
    CompressRequest request;
    // The package is required and the output is optional: a null output skips the conversion and
    // leaves request.output empty, which the request reads as the default name beside the input.
    if (!pathArgument(package, &request.input) || (output && !pathArgument(output, &request.output)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a path that is null or not UTF-8");
    const kestrune_compress_options given = takeOptions(options);
    // The caller's method is a plain number, so anything outside the three known values is refused
    // before work starts. KESTRUNE_METHOD_NONE passes and leaves the choice of codec to the
    // operation.
    if (given.method != KESTRUNE_METHOD_NONE && given.method != KESTRUNE_METHOD_ZLIB &&
        given.method != KESTRUNE_METHOD_LZO)
        return apiError(err, KESTRUNE_E_ARGUMENT, "the method is neither zlib nor LZO");
    // Assigned without translation, so the public KESTRUNE_METHOD_ values must stay equal to the
    // request's own: 0, 1 for zlib and 2 for LZO.
    request.method = given.method;
    // Any level other than KESTRUNE_LEVEL_FAST, unknown values included, counts as not fast.
    request.fast = given.level == KESTRUNE_LEVEL_FAST;
    request.wholeFile = given.whole_file != 0;
    request.threads = given.threads;
    request.progress.callback = given.progress;
    request.progress.context = given.progress_context;
    CompressOutcome outcome;
    std::string message;
    const int status = guarded(runCompress, &request, &outcome, &message);
    // A failure returns before the result is touched, so the caller's record keeps whatever it
    // held and gains no texts to free.
    if (status != KESTRUNE_OK) return apiError(err, status, message);
    // Zeroed first, so a field that is not set below reaches the caller as 0 or null.
    kestrune_compress_result full{};
    full.size = sizeof full;
    full.output = ownedPath(outcome.output);
    // The outcome only says that a backup was made, so its path is rebuilt here: output "A.upk"
    // gives "A.upk.bak". The suffix must stay the same as the one the operation uses.
    full.backup = outcome.backedUp ? ownedPath(outcome.output + KT(".bak")) : nullptr;
    full.uncompressed_size = outcome.uncompressedSize;
    full.compressed_size = outcome.compressedSize;
    full.chunk_count = outcome.chunkCount;
    full.method = outcome.method;
    full.from_uncompressed_form = outcome.fromUncompressedForm ? 1 : 0;
    // The outcome holds an internal SizeFileRetire value, or -1 for a whole-file output that wrote
    // its own size file; sizeFileCode turns it into the public code.
    full.size_file = sizeFileCode(outcome.sizeFile);
    full.size_file_error = outcome.sizeFileError;
    // Each owned char* field of the record must be listed here and counted in the call below,
    // otherwise a caller with a shorter record would leak it.
    static char* kestrune_compress_result::*const texts[] = {&kestrune_compress_result::output,
                                                           &kestrune_compress_result::backup};
    giveWithTexts(full, result, texts, 2);
    return apiError(err, KESTRUNE_OK, std::string());
}

KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_compress_result_free(
    kestrune_compress_result* result) {
    if (!result) return;
    // A caller's record may be shorter than this one, so a field is touched only if the declared
    // size covers it. The size must therefore still be the one given to kestrune_compress.
    if (recordHolds(result->size, offsetof(kestrune_compress_result, output), sizeof(char*))) {
        std::free(result->output);
        // Nulled so that freeing the same record twice does no harm, as std::free ignores null.
        result->output = nullptr;
    }
    if (recordHolds(result->size, offsetof(kestrune_compress_result, backup), sizeof(char*))) {
        std::free(result->backup);
        result->backup = nullptr;
    }
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_decompress(
    const char* package, const char* output, const kestrune_decompress_options* options,
    kestrune_decompress_result* result, kestrune_error* err) {
    if (!recordUsable(result) || (options && options->size < sizeof(size_t))) return badArgument(err);
    DecompressRequest request;
    if (!pathArgument(package, &request.input) || (output && !pathArgument(output, &request.output)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a path that is null or not UTF-8");
    const kestrune_decompress_options given = takeOptions(options);
    request.progress.callback = given.progress;
    request.progress.context = given.progress_context;
    DecompressOutcome outcome;
    std::string message;
    // An input that is not compressed also comes back as KESTRUNE_OK, with outcome.written false,
    // so the fields below have to cover both cases.
    const int status = guarded(runDecompress, &request, &outcome, &message);
    if (status != KESTRUNE_OK) return apiError(err, status, message);
    kestrune_decompress_result full{};
    full.size = sizeof full;
    full.written = outcome.written ? 1 : 0;
    // runDecompress fills outcome.output before it knows whether anything will be written, so the
    // path is passed on only when a file is really there.
    full.output = outcome.written ? ownedPath(outcome.output) : nullptr;
    full.backup = outcome.backedUp ? ownedPath(outcome.output + KT(".bak")) : nullptr;
    // A refused package never gets this far, because runDecompress answers it with
    // KESTRUNE_E_UNSUPPORTED. The default case is therefore the uncompressed input.
    switch (outcome.kind.kind) {
    case kPackageChunks: full.kind = KESTRUNE_COMPRESSION_CHUNKS; break;
    case kPackageWholeFile: full.kind = KESTRUNE_COMPRESSION_WHOLE_FILE; break;
    default: full.kind = KESTRUNE_COMPRESSION_NONE; break;
    }
    // Depends on full.kind set just above: without compression the method is reported as 0,
    // whatever the classification left in its own field.
    full.method = full.kind == KESTRUNE_COMPRESSION_NONE ? 0 : outcome.kind.method;
    full.input_size = outcome.kind.fileSize;
    // Stays 0 when nothing was written, as the outcome starts at 0 and is set only after the
    // output is in place.
    full.output_size = outcome.outputSize;
    full.size_file = sizeFileCode(outcome.sizeFile);
    full.size_file_error = outcome.sizeFileError;
    full.input_size_file = outcome.inputSizeFile ? 1 : 0;
    full.chunk_count = outcome.kind.chunkCount;
    full.block_size = outcome.kind.blockSize;
    full.uncompressed_size = outcome.kind.uncompressedSize;
    static char* kestrune_decompress_result::*const texts[] = {
        &kestrune_decompress_result::output, &kestrune_decompress_result::backup};
    giveWithTexts(full, result, texts, 2);
    return apiError(err, KESTRUNE_OK, std::string());
}

KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_decompress_result_free(
    kestrune_decompress_result* result) {
    if (!result) return;
    // The output is null after a call that wrote nothing; std::free accepts that, so no separate
    // test is needed.
    if (recordHolds(result->size, offsetof(kestrune_decompress_result, output), sizeof(char*))) {
        std::free(result->output);
        result->output = nullptr;
    }
    if (recordHolds(result->size, offsetof(kestrune_decompress_result, backup), sizeof(char*))) {
        std::free(result->backup);
        result->backup = nullptr;
    }
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_unpack(
    const char* package, const char* dest, const kestrune_unpack_options* options,
    kestrune_unpack_result* result, kestrune_error* err) {
    if (!recordUsable(result) || (options && options->size < sizeof(size_t))) return badArgument(err);
    UnpackRequest request;
    if (!pathArgument(package, &request.input) || (dest && !pathArgument(dest, &request.dest)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a path that is null or not UTF-8");
    // Keeps a null dest apart from an empty string, since both leave request.dest empty.
    request.hasDest = dest != nullptr;
    const kestrune_unpack_options given = takeOptions(options);
    request.detailLogs = given.detail_logs != 0;
    request.progress.callback = given.progress;
    request.progress.context = given.progress_context;
    UnpackOutcome outcome;
    std::string message;
    const int status = guarded(runUnpackOperation, &request, &outcome, &message);
    if (status != KESTRUNE_OK) return apiError(err, status, message);
    kestrune_unpack_result full{};
    full.size = sizeof full;
    full.directory = ownedPath(outcome.directory);
    full.exports_written = outcome.exportsWritten;
    full.fallback_names = outcome.fallbackNames;
    static char* kestrune_unpack_result::*const texts[] = {&kestrune_unpack_result::directory};
    // The count matches the single owned text of this record; a second char* field would need an
    // entry in texts and a 2 here.
    giveWithTexts(full, result, texts, 1);
    return apiError(err, KESTRUNE_OK, std::string());
}

KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_unpack_result_free(
    kestrune_unpack_result* result) {
    // Only one owned text exists, so a null record and one too short to hold it can share the
    // early return.
    if (!result ||
        !recordHolds(result->size, offsetof(kestrune_unpack_result, directory), sizeof(char*)))
        return;
    std::free(result->directory);
    result->directory = nullptr;
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_repack(
    const char* directory, const char* output, const kestrune_repack_options* options,
    kestrune_repack_result* result, kestrune_error* err) {
    if (!recordUsable(result) || (options && options->size < sizeof(size_t))) return badArgument(err);
    RepackRequest request;
    if (!pathArgument(directory, &request.directory) ||
        (output && !pathArgument(output, &request.output)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a path that is null or not UTF-8");
    // The request would show an empty string and a null output alike, as an empty path, so the
    // empty string is refused here while the pointer can still tell them apart.
    if (output && request.output.empty())
        return apiError(err, KESTRUNE_E_ARGUMENT, "an empty output path");
    const kestrune_repack_options given = takeOptions(options);
    // Here KESTRUNE_METHOD_NONE is accepted too and handed on as it is; only values outside the
    // three constants are refused.
    if (given.compress_method != KESTRUNE_METHOD_NONE &&
        given.compress_method != KESTRUNE_METHOD_ZLIB && given.compress_method != KESTRUNE_METHOD_LZO)
        return apiError(err, KESTRUNE_E_ARGUMENT, "the method is neither zlib nor LZO");
    request.method = given.compress_method;
    request.fast = given.level == KESTRUNE_LEVEL_FAST;
    request.wholeFile = given.whole_file != 0;
    request.threads = given.threads;
    request.keepOffsets = given.keep_offsets != 0;
    request.progress.callback = given.progress;
    request.progress.context = given.progress_context;
    RepackOutcome outcome;
    std::string message;
    const int status = guarded(runRepackOperation, &request, &outcome, &message);
    if (status != KESTRUNE_OK) return apiError(err, status, message);
    kestrune_repack_result full{};
    full.size = sizeof full;
    full.output = ownedPath(outcome.output);
    // Null unless this call made the backup, so a caller can take a non-null path as news of a
    // fresh .bak file.
    full.backup = outcome.backedUp ? ownedPath(outcome.output + KT(".bak")) : nullptr;
    full.output_size = outcome.outputSize;
    full.exports = outcome.exports;
    full.bulk_data_moved = outcome.bulkDataMoved;
    full.size_file = sizeFileCode(outcome.sizeFile);
    full.size_file_error = outcome.sizeFileError;
    static char* kestrune_repack_result::*const texts[] = {&kestrune_repack_result::output,
                                                         &kestrune_repack_result::backup};
    giveWithTexts(full, result, texts, 2);
    return apiError(err, KESTRUNE_OK, std::string());
}

KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_repack_result_free(
    kestrune_repack_result* result) {
    if (!result) return;
    // Each text is tested on its own, because a record's size may cover the output field and end
    // before the backup field.
    if (recordHolds(result->size, offsetof(kestrune_repack_result, output), sizeof(char*))) {
        std::free(result->output);
        result->output = nullptr;
    }
    if (recordHolds(result->size, offsetof(kestrune_repack_result, backup), sizeof(char*))) {
        std::free(result->backup);
        result->backup = nullptr;
    }
}

}  // extern "C"
