// The texts and arrays a kestrune_patch_result points to, see patch_record.h.
#include "api/patch_record.h"

#include "text/utf8_text.h"

namespace {

// A mod folder's relative name ('\\' between levels) as UTF-8 with '/'.
std::string relativeText(const KString& name) {
    // The separators are changed after the conversion, as no byte of a multi-byte UTF-8 character
    // can equal '\\'.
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

}  // namespace

// Appends to the store's lists without clearing them, so the store has to come in empty. `full`
// then points into the store, which must neither change nor go away while `full` is in use.
void fillPatchRecord(const PatchResult& result, bool expanded, const std::string& error,
                     PatchRecordStore* store, kestrune_patch_result* full) {
    store->error = error;
    // The result counts exports from 0, the record from 1: index 0 is given out as export 1.
    for (const uint32_t index : result.takenExports) store->taken.push_back(index + 1);
    for (const KString& file : result.takenFiles) store->takenFiles.push_back(relativeText(file));
    // The pointers are taken in a second pass, once `takenFiles` has stopped growing. Growth moves
    // the strings, and a short string keeps its characters inside itself, so a pointer taken
    // earlier could be left dangling.
    for (const std::string& file : store->takenFiles) store->takenFileTexts.push_back(file.c_str());
    for (const KString& file : result.strayFiles) store->strays.push_back(relativeText(file));
    for (const std::string& file : store->strays) store->strayTexts.push_back(file.c_str());
    store->moves = bulkNotes(result.bulk.moves);
    store->unplaced = bulkNotes(result.bulk.unplaced);

    full->error = store->error.c_str();
    full->export_count = result.exportCount;
    // This count is taken from the export numbers; no separate count is set for `taken_files`.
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

