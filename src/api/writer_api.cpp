// The C entry points of the writer API (include/kestrune/writer.h). Each checks its
// arguments, reads the caller's options and fills the caller's records up to the sizes the
// caller gave, and says every failure through its status and the caller's kestrune_error.
// Built into each host of the library, as package_api.cpp is.
#include <new>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "api/mod_patch.h"
#include "api/patch_record.h"
#include "api/package_handle.h"
#include "api/writer_handle.h"
#include "api/writer_save.h"
#include "kestrune/writer.h"
#include "text/utf8_text.h"

extern "C" {

// Starts a writer over an open package through beginWriter. The writer keeps the `pkg` pointer and
// later calls read the export count through it, so the package has to stay open for as long as the
// writer is used.
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_begin(const kestrune_package* pkg,
                                                                     kestrune_writer** out,
                                                                     kestrune_error* err) {
    // Cleared before any check, so a caller that ignores the status finds null after a failure and
    // not an old handle.
    if (out) *out = nullptr;
    if (!pkg || !out) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument");
    kestrune_writer* writer = new (std::nothrow) kestrune_writer;
    if (!writer) return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    std::string message;
    int status;
    // No exception may cross the C boundary, so an allocation that fails inside beginWriter
    // becomes a status here. The other entry points do the same.
    try {
        status = beginWriter(pkg, writer, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    if (status != KESTRUNE_OK) {
        // beginWriter may fail after it has opened the stream; the destructor closes it, so
        // deleting the writer is the whole cleanup.
        delete writer;
        return apiError(err, status, message);
    }
    *out = writer;
    return apiOk(err);
}

// A null writer is accepted, since deleting null does nothing. The destructor closes the stream
// and the replacements go with the map; the package itself is left to its owner.
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_writer_free(kestrune_writer* w) {
    delete w;
}

// `bytes` isn't checked here because null is allowed when `size` is 0, which makes the export
// empty; replaceWithBytes refuses null with any other size. The bytes are copied, so the caller
// may release its buffer on return.
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_replace(kestrune_writer* w,
                                                                       uint32_t number,
                                                                       const void* bytes,
                                                                       size_t size,
                                                                       kestrune_error* err) {
    if (!w) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument");
    std::string message;
    int status;
    try {
        status = replaceWithBytes(w, number, bytes, size, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory to hold the export's bytes";
    }
    return status == KESTRUNE_OK ? apiOk(err) : apiError(err, status, message);
}

// Only the path is kept. The file is tried now but read when the writer saves, so it must still be
// there at that time.
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_replace_file(kestrune_writer* w,
                                                                            uint32_t number,
                                                                            const char* path_utf8,
                                                                            kestrune_error* err) {
    if (!w || !path_utf8) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument");
    std::string message;
    int status;
    try {
        status = replaceWithFile(w, number, path_utf8, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    return status == KESTRUNE_OK ? apiOk(err) : apiError(err, status, message);
}

// Writes the package with the replacements made so far. `opt` and `res` may both be null; a given
// options record must at least be large enough to hold its own size field. `res` is left untouched
// when the save fails.
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_save(kestrune_writer* w,
                                                                    const char* path_utf8,
                                                                    const kestrune_save_options* opt,
                                                                    kestrune_save_result* res,
                                                                    kestrune_error* err) {
    if (!w || !path_utf8 || (opt && opt->size < sizeof(size_t)) ||
        (res && !apiRecordFits(res)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    // The defaults go in before the caller's options are taken, so a field the caller didn't give
    // keeps its value: no compression, the best level and zero for the rest.
    kestrune_save_options options{};
    options.size = sizeof options;
    options.method = KESTRUNE_METHOD_NONE;
    options.level = KESTRUNE_LEVEL_BEST;
    apiTakeOptions(opt, &options);
    kestrune_save_result full{};
    full.size = sizeof full;
    std::string message;
    int status;
    try {
        status = saveWriter(w, path_utf8, options, &full, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    // A failure returns before giveResult, so the caller never gets a half-filled record.
    if (status != KESTRUNE_OK) return apiError(err, status, message);
    if (res) giveResult(full, res);
    return apiOk(err);
}

// Patches in one call, with no writer handle. `output_utf8` isn't checked here and goes on as
// given, null included. Unlike kestrune_writer_save, this fills `res` after a failed patch too, so
// the caller can read how far it came and why it stopped.
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_patch(const char* package_utf8,
                                                              const char* mod_folder_utf8,
                                                              const char* output_utf8,
                                                              const kestrune_patch_options* opt,
                                                              kestrune_patch_result* res,
                                                              kestrune_error* err) {
    if (!package_utf8 || !mod_folder_utf8 || (opt && opt->size < sizeof(size_t)) ||
        (res && !apiRecordFits(res)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    kestrune_patch_options options{};
    options.size = sizeof options;
    apiTakeOptions(opt, &options);
    // Declared outside the try block because the record below is built from them whatever the
    // status is.
    PatchResult result;
    bool expanded = false;
    int sizeFile = KESTRUNE_SIZE_FILE_NONE, sizeFileError = 0;
    std::string message;
    int status;
    try {
        status = patchWithModFolder(package_utf8, mod_folder_utf8, output_utf8, options, &result,
                                    &expanded, &sizeFile, &sizeFileError, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    if (res) {
        // The store owns what the record's texts point to, so it must outlive this call;
        // kestrune_patch_result_free deletes it through `internal`.
        PatchRecordStore* store = new (std::nothrow) PatchRecordStore;
        kestrune_patch_result full{};
        full.size = sizeof full;
        if (store) {
            try {
                fillPatchRecord(result, expanded, message, store, &full);
            } catch (const std::bad_alloc&) {
                delete store;
                store = nullptr;
                // fillPatchRecord may have set some fields before it ran out of memory, and those
                // could point into the store just deleted, so the record starts again from zeros.
                full = kestrune_patch_result{};
                full.size = sizeof full;
            }
        }
        // Only a success is turned into a memory error. A patch that had already failed keeps its
        // own status and message.
        if (!store && status == KESTRUNE_OK) {
            // The patch is done; only its record could not be had.
            status = KESTRUNE_E_MEMORY;
            message = "not enough memory for the patch's record";
        }
        // Without a store there is nothing to own a message, so `error` becomes a literal empty
        // string, which needs no freeing.
        if (!store) full.error = "";
        // The caller's record too small to hold `internal` would lose the store: it is
        // then freed here and the record holds no texts.
        if (store && res->size < offsetof(kestrune_patch_result, internal) + sizeof(void*)) {
            delete store;
            // The pointers into the deleted store are dropped with the rest, and the plain numbers
            // are then copied straight from the result.
            full = kestrune_patch_result{};
            full.size = sizeof full;
            full.error = "";
            full.export_count = result.exportCount;
            full.replaced = result.replaced;
            full.file_size = result.size;
        }
        // Set last because the resets above would wipe them; the size file's outcome is thus told
        // even when the store could not be had.
        full.size_file = sizeFile;
        full.size_file_error = sizeFileError;
        giveResult(full, res);
    }
    return status == KESTRUNE_OK ? apiOk(err) : apiError(err, status, message);
}

// Releases the texts of a record and clears it. Because `internal` is zeroed as well, a second
// call on the same record deletes null and does no harm.
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_patch_result_free(kestrune_patch_result* res) {
    if (!res || !apiRecordFits(res)) return;
    // `internal` is read only when the caller's record is long enough to contain it; in a shorter
    // one those bytes belong to something else.
    if (res->size >= offsetof(kestrune_patch_result, internal) + sizeof(void*))
        delete static_cast<PatchRecordStore*>(res->internal);
    // The smaller of the two sizes is cleared: a shorter record isn't overrun, and a longer one
    // keeps its tail. The size field itself is kept, so the record can be used again.
    const size_t size = res->size < sizeof(kestrune_patch_result) ? res->size
                                                                  : sizeof(kestrune_patch_result);
    std::memset(reinterpret_cast<char*>(res) + sizeof(size_t), 0, size - sizeof(size_t));
}

}  // extern "C"
