// What a kestrune_patch_result points to: the texts and arrays made from a patch's result,
// held by the record's `internal` (kestrune_patch) or by the caller of patchWithModFolder
// (the tree patch's entries).
#ifndef KESTRUNE_API_PATCH_RECORD_H
#define KESTRUNE_API_PATCH_RECORD_H

#include <string>
#include <vector>

#include "kestrune/writer.h"
#include "patch/package_patch.h"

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

// Fills `store` and every field of `full` but size, size_file and size_file_error from a
// finished (or failed) patch; `full->internal` is set to the store.
void fillPatchRecord(const PatchResult& result, bool expanded, const std::string& error,
                     PatchRecordStore* store, kestrune_patch_result* full);

#endif
