// The C entry points of the writer API (include/kestrune/writer.h). Each checks its
// arguments, reads the caller's options and fills the caller's records up to the sizes the
// caller gave, and says every failure through its status and the caller's kestrune_error.
// Built into each host of the library, as package_api.cpp is.
#include <new>
#include <string>
#include <vector>

#include "api/api_error.h"
#include "api/mod_patch.h"
#include "api/package_handle.h"
#include "api/writer_handle.h"
#include "api/writer_save.h"
#include "kestrune/writer.h"
#include "text/utf8_text.h"

namespace {

// What a kestrune_patch_result points to.
struct PatchRecordStore {
    std::string error;
    std::vector<uint32_t> taken;
    std::vector<std::string> takenFiles;
    std::vector<const char*> takenFileTexts;
    std::vector<std::string> strays;
    std::vector<const char*> strayTexts;
    std::vector<kestrune_bulk_note> moves;
    std::vector<kestrune_bulk_note> unplaced;
};

// A mod folder's relative name ('\\' between levels) as UTF-8 with '/'.
std::string relativeText(const KString& name) {
    std::string text = utf8FromWide(name.c_str(), name.size());
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::vector<kestrune_bulk_note> bulkNotes(const std::vector<BulkDataNote>& notes) {
    std::vector<kestrune_bulk_note> out;
    out.reserve(notes.size());
    for (const BulkDataNote& n : notes)
        out.push_back(kestrune_bulk_note{n.exportNumber, n.position, n.from, n.to});
    return out;
}

void fillPatchRecord(const PatchResult& result, bool expanded, const std::string& error,
                     PatchRecordStore* store, kestrune_patch_result* full) {
    store->error = error;
    for (const uint32_t index : result.takenExports) store->taken.push_back(index + 1);
    for (const KString& file : result.takenFiles) store->takenFiles.push_back(relativeText(file));
    for (const std::string& file : store->takenFiles) store->takenFileTexts.push_back(file.c_str());
    for (const KString& file : result.strayFiles) store->strays.push_back(relativeText(file));
    for (const std::string& file : store->strays) store->strayTexts.push_back(file.c_str());
    store->moves = bulkNotes(result.bulk.moves);
    store->unplaced = bulkNotes(result.bulk.unplaced);

    full->error = store->error.c_str();
    full->export_count = result.exportCount;
    full->replaced = uint32_t(store->taken.size());
    full->taken_exports = store->taken.data();
    full->taken_files = store->takenFileTexts.data();
    full->stray_count = uint32_t(store->strays.size());
    full->stray_files = store->strayTexts.data();
    full->file_size = result.size;
    full->tables_from_mod = result.tablesFromMod ? 1 : 0;
    full->expanded = expanded ? 1 : 0;
    full->backed_up = result.backedUp ? 1 : 0;
    full->bulk_moved = result.bulk.moved;
    full->bulk_exports = result.bulk.exports;
    full->bulk_move_count = uint32_t(store->moves.size());
    full->bulk_moves = store->moves.data();
    full->bulk_unplaced_count = uint32_t(store->unplaced.size());
    full->bulk_unplaced = store->unplaced.data();
    full->internal = store;
}

}  // namespace

extern "C" {

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_begin(const kestrune_package* pkg,
                                                                     kestrune_writer** out,
                                                                     kestrune_error* err) {
    if (out) *out = nullptr;
    if (!pkg || !out) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument");
    kestrune_writer* writer = new (std::nothrow) kestrune_writer;
    if (!writer) return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    std::string message;
    int status;
    try {
        status = beginWriter(pkg, writer, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    if (status != KESTRUNE_OK) {
        delete writer;
        return apiError(err, status, message);
    }
    *out = writer;
    return apiOk(err);
}

KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_writer_free(kestrune_writer* w) {
    delete w;
}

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

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_save(kestrune_writer* w,
                                                                    const char* path_utf8,
                                                                    const kestrune_save_options* opt,
                                                                    kestrune_save_result* res,
                                                                    kestrune_error* err) {
    if (!w || !path_utf8 || (opt && opt->size < sizeof(size_t)) ||
        (res && !apiRecordFits(res)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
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
    if (status != KESTRUNE_OK) return apiError(err, status, message);
    if (res) apiGiveRecord(full, res);
    return apiOk(err);
}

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
    PatchResult result;
    bool expanded = false;
    std::string message;
    int status;
    try {
        status = patchWithModFolder(package_utf8, mod_folder_utf8, output_utf8, options, &result,
                                    &expanded, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    if (res) {
        PatchRecordStore* store = new (std::nothrow) PatchRecordStore;
        kestrune_patch_result full{};
        full.size = sizeof full;
        if (store) {
            try {
                fillPatchRecord(result, expanded, message, store, &full);
            } catch (const std::bad_alloc&) {
                delete store;
                store = nullptr;
                full = kestrune_patch_result{};
                full.size = sizeof full;
            }
        }
        if (!store && status == KESTRUNE_OK) {
            // The patch is done; only its record could not be had.
            status = KESTRUNE_E_MEMORY;
            message = "not enough memory for the patch's record";
        }
        if (!store) full.error = "";
        // The caller's record too small to hold `internal` would lose the store: it is
        // then freed here and the record holds no texts.
        if (store && res->size < offsetof(kestrune_patch_result, internal) + sizeof(void*)) {
            delete store;
            full = kestrune_patch_result{};
            full.size = sizeof full;
            full.error = "";
            full.export_count = result.exportCount;
            full.replaced = result.replaced;
            full.file_size = result.size;
        }
        apiGiveRecord(full, res);
    }
    return status == KESTRUNE_OK ? apiOk(err) : apiError(err, status, message);
}

KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_patch_result_free(kestrune_patch_result* res) {
    if (!res || !apiRecordFits(res)) return;
    if (res->size >= offsetof(kestrune_patch_result, internal) + sizeof(void*))
        delete static_cast<PatchRecordStore*>(res->internal);
    const size_t size = res->size < sizeof(kestrune_patch_result) ? res->size
                                                                  : sizeof(kestrune_patch_result);
    std::memset(reinterpret_cast<char*>(res) + sizeof(size_t), 0, size - sizeof(size_t));
}

}  // extern "C"
