// The diff operation, see diff_operation.h. Progress counts steps: opening OLD, opening
// NEW, the comparison, then each file of the mod and its move into place; the mod's files
// are known only once the packages are compared, so the total is 0 until then when a mod
// is asked for.
#include "api/diff_operation.h"

#include <cstring>

#include "api/api_text.h"
#include "api/operation_paths.h"
#include "kestrune/package.h"
#include "patch/mod_extract.h"
#include "staging/staged_directory.h"

namespace {

constexpr uint64_t kDiffSteps = 3;

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

struct ExtractProgress {
    OperationProgress* progress;
    uint64_t total;
};

bool stopExtract(void* context, size_t written) {
    ExtractProgress* p = static_cast<ExtractProgress*>(context);
    return progressSaysStop(p->progress, kDiffSteps + written, p->total);
}

// Every '\\' of a library path turned into the platform's separator, as messages show it.
KString shownSeparators(KString path) {
#ifndef _WIN32
    for (kchar& c : path)
        if (c == '\\') c = '/';
#endif
    return path;
}

// Writes the mod into a staging folder beside the extract directory and moves it there.
int extractDiff(const DiffRequest& request, OperationProgress* progress, DiffRun* run,
                std::string* message) {
    const KString& directory = request.extractDirectory;
    const std::string& label = request.extractLabel;
    std::vector<ExtractItem> items;
    for (const ExportDifference& e : run->diff.exports) {
        if (e.change == kChangeRemoved) continue;
        items.push_back(ExtractItem{e.index, run->newSide.names[e.index].file});
    }
    // Each file of the mod, then its move into place.
    const uint64_t total = kDiffSteps + items.size() + 1;
    if (progressSaysStop(progress, kDiffSteps, total, utf8Path(directory)))
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    // The mod is written into a staging folder beside the directory and moved there when
    // complete: a patch never meets a mod folder cut short.
    StagedDirectory stage;
    const StageStatus staged = beginStaging(directory, &stage);
    if (staged == kStageTaken)
        return fail(message, KESTRUNE_E_OUTPUT,
                    label + ": " + utf8Path(shownSeparators(directory)) +
                        " is not an empty directory");
    if (staged != kStageReady)
        return fail(message, KESTRUNE_E_OUTPUT,
                    label + ": cannot make it: " + std::strerror(stage.error));
    // A level inside the folder, made as any directory (the folder itself is private).
    const KString built = pathJoin(stage.folder, pathLeaf(directory));
    KString extractError;
    ExtractProgress context{progress, total};
    const int extracted = extractMod(&run->newSide.info, run->newSide.file, built, items,
                                     !run->diff.layoutOnly, &extractError, stopExtract,
                                     &context);
    if (extracted != 0) {
        abandonStaging(&stage);
        if (extracted > 0) return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
        // The message names the file inside the staging folder as it will be named there.
        KString shown = extractError;
        const size_t at = shown.find(built);
        if (at != KString::npos) shown.replace(at, built.size(), directory);
        return fail(message, KESTRUNE_E_OUTPUT, label + ": " + utf8Path(shownSeparators(shown)));
    }
    if (progressSaysStop(progress, total, total, utf8Path(directory))) {
        abandonStaging(&stage);
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    }
    if (commitStaging(&stage, built) != kStageReady)
        return fail(message, KESTRUNE_E_OUTPUT,
                    label + ": cannot move the mod into place: " + std::strerror(stage.error));
    run->extracted = true;
    run->extractedExports = items.size();
    return KESTRUNE_OK;
}

// Why the library cannot take `path` as given: on systems whose separator is '/', a '\\'
// in a name, which the library reads as a separator everywhere.
std::string pathRefusal(const KString& path) {
#ifndef _WIN32
    if (path.find(KT('\\')) != KString::npos)
        return "its name holds a '\\', which the library would read as a separator";
#endif
    return path.empty() ? "the path is empty" : std::string();
}

int openSide(const KString& path, const std::string& label, DiffSide* side,
             std::string* message) {
    std::string why = pathRefusal(path);
    if (!why.empty()) return fail(message, KESTRUNE_E_ARGUMENT, label + ": " + why);
    const int status = openDiffSide(path, side, &why);
    if (status != KESTRUNE_OK) return fail(message, status, label + ": " + why);
    return KESTRUNE_OK;
}

}  // namespace

int runDiff(const DiffRequest& request, OperationProgress* progress, DiffRun* run,
            std::string* message) {
    const uint64_t total = request.extract ? 0 : kDiffSteps;
    std::string why;
    if (progressSaysStop(progress, 0, total, request.oldLabel))
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    int status = openSide(request.oldPath, request.oldLabel, &run->oldSide, message);
    if (status != KESTRUNE_OK) return status;
    if (progressSaysStop(progress, 1, total, request.newLabel))
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    status = openSide(request.newPath, request.newLabel, &run->newSide, message);
    if (status != KESTRUNE_OK) return status;
    if (request.extract) {
        const std::string refusal = pathRefusal(request.extractDirectory);
        if (!refusal.empty())
            return fail(message, KESTRUNE_E_OUTPUT, request.extractLabel + ": " + refusal);
    }
    if (progressSaysStop(progress, 2, total, std::string()))
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");

    KString diffError;
    if (diffPackages(&run->oldSide.info, run->oldSide.file, &run->newSide.info,
                     run->newSide.file, &run->diff, &diffError) != 0)
        return fail(message, KESTRUNE_E_DAMAGED, utf8Path(diffError));
    // Names are planned only for a side whose exports are shown: NEW's for every change but
    // a removal, OLD's for removals and the earlier names of renamed exports.
    bool showNew = false, showOld = false;
    for (const ExportDifference& e : run->diff.exports) {
        showNew = showNew || e.change != kChangeRemoved;
        showOld = showOld || e.change == kChangeRemoved || e.change == kChangeRenamed;
    }
    const KString* destination = request.extract ? &request.extractDirectory : nullptr;
    if (showOld && (status = planDiffNames(&run->oldSide, destination, &why)) != KESTRUNE_OK)
        return fail(message, status, request.oldLabel + ": " + why);
    if (showNew && (status = planDiffNames(&run->newSide, destination, &why)) != KESTRUNE_OK)
        return fail(message, status, request.newLabel + ": " + why);
    if (!request.extract) {
        if (progressSaysStop(progress, kDiffSteps, kDiffSteps, std::string()))
            return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
        return KESTRUNE_OK;
    }
    return extractDiff(request, progress, run, message);
}
