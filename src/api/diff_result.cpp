// Making a diff's result records, see diff_result.h.
#include "api/diff_result.h"

#include "api/object_path_text.h"
#include "api/operation_paths.h"
#include "text/utf8_text.h"

namespace {

// Package text is taken as Latin-1 bytes and given as UTF-8: the single byte E9 becomes the two
// bytes C3 A9.
std::string latin1(const std::string& bytes) { return utf8FromLatin1(bytes.data(), bytes.size()); }

// The file an unpack gives export `index` of the side, '/' between levels.
std::string fileText(const DiffSide& side, uint32_t index) {
    // runDiff plans names only for a side whose exports are shown, so the list may be empty; the
    // answer is then an empty text.
    if (index >= side.names.size()) return std::string();
    KString file = side.names[index].file;
    for (kchar& c : file)
        if (c == '\\') c = '/';
    return utf8Path(file);
}

std::string pathText(const DiffSide& side, uint32_t index) {
    return index < side.info.exportCount ? exportObjectPath(&side.info, index) : std::string();
}

DiffEntryText entryText(const EntryDifference& e) {
    DiffEntryText text;
    text.index = e.index;
    text.change = e.change;
    text.oldText = latin1(e.oldText);
    text.newText = latin1(e.newText);
    return text;
}

}  // namespace

// Returns string literals, so the caller never frees them; an unknown change gives an empty text,
// not null.
const char* changeNameText(int change) {
    switch (change) {
    case kChangeData: return "data";
    case kChangeRenamed: return "renamed";
    case kChangeAdded: return "added";
    case kChangeRemoved: return "removed";
    case kChangeChanged: return "changed";
    default: return "";
    }
}

// Appends to the lists without clearing them, so `out` must start out empty.
void fillDiffResult(const DiffRun& run, const KString& extractDirectory,
                    kestrune_diff_result* out) {
    const PackageDiff& diff = run.diff;
    out->same = diff.same();
    out->layoutOnly = diff.layoutOnly;
    for (const HeaderDifference& h : diff.header)
        out->header.push_back({h.field, latin1(h.oldValue), latin1(h.newValue)});
    for (const EntryDifference& e : diff.names) out->names.push_back(entryText(e));
    for (const EntryDifference& e : diff.imports) out->imports.push_back(entryText(e));
    for (const ExportDifference& e : diff.exports) {
        DiffExportText text;
        // Exports are numbered from 1 here, so index 0 becomes 1, while names and imports keep
        // their index from 0.
        text.number = e.index + 1;
        text.change = e.change;
        // A removed export exists only in OLD, so its index is looked up there; the other changes
        // use NEW.
        const DiffSide& side = e.change == kChangeRemoved ? run.oldSide : run.newSide;
        text.objectPath = pathText(side, e.index);
        text.file = fileText(side, e.index);
        // A rename keeps its index on both sides, so the same index finds the earlier path and
        // file in OLD.
        if (e.change == kChangeRenamed) {
            text.oldObjectPath = pathText(run.oldSide, e.index);
            text.oldFile = fileText(run.oldSide, e.index);
        }
        // The side where the export does not exist reports size 0.
        text.oldSize = e.change == kChangeAdded ? 0 : e.oldSize;
        text.newSize = e.change == kChangeRemoved ? 0 : e.newSize;
        out->exports.push_back(std::move(text));
    }
    out->extracted = run.extracted;
    if (run.extracted) {
        out->extractDirectory = utf8Path(extractDirectory);
        out->extractExports = uint32_t(run.extractedExports);
    }
}
