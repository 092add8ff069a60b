// The tree patch, see tree_patch.h. The mod tree is walked on the calling thread, the mod
// folders sorted by relative path, patched on the ordered jobs' threads and handed on in
// order. A stop is seen by the patches still running through their last question before
// the new package is moved into place.
#include "game/tree_patch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <vector>

#include "api/api_text.h"
#include "api/mod_patch.h"
#include "api/operation_paths.h"
#include "game/ordered_jobs.h"
#include "game/package_walk.h"
#include "kestrune/package.h"
#include "platform/platform.h"
#include "text/name_order.h"
#include "text/tool_text.h"

namespace {

// Deeper than any game's folders.
constexpr int kDeepestSearch = 64;

struct ModPlan {
    KString relative;             // '/' between levels
    KString native;               // the same with the platform's separator
    KString modFolder;
    KString package;              // the game folder joined with it
    bool missing = false;         // no counterpart in the game folder
    bool throughLink = false;     // a level of the game folder on the way is a link
    bool backslash = false;       // its name holds a '\\' (nameHoldsBackslash)
};

struct PatchRunState {
    const TreePatchRequest* request;
    std::vector<ModPlan> plans;
    std::vector<TreeEntry> slots;
    TreeEntrySink sink;
    void* context;
    TreePatchCounts* counts;
    std::atomic<bool> stopped{false};
};

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

std::string labelBelow(const std::string& folder, const KString& native) {
    std::string label = folder;
    if (!label.empty() && label.back() != '/' && label.back() != char(kNativeSeparator))
        label += char(kNativeSeparator);
    return label + utf8Text(native);
}

void walkModTree(const KString& modDirectory, const KString& gameDirectory,
                 const KString& relative, bool gameThroughLink, int depth,
                 std::vector<ModPlan>* plans) {
    std::vector<DirectoryEntry> entries;
    if (!sortedEntries(modDirectory, &entries)) return;
    for (const DirectoryEntry& e : entries) {
        if (!e.isDirectory) continue;   // a file here belongs to no mod folder
        const KString mod = joinPath(modDirectory, e.name);
        if (isLinkPath(mod.c_str())) continue;
        ModPlan plan;
        plan.relative = relative.empty() ? e.name : relative + KT('/') + e.name;
        plan.modFolder = mod;
        plan.package = joinPath(gameDirectory, e.name);
        plan.throughLink = gameThroughLink;
        PathStatus status{};
        if (nameHoldsBackslash(e.name)) {
            plan.backslash = true;   // never looked up: it would name another place
        } else if (statPath(plan.package.c_str(), &status) != 0) {
            plan.missing = true;
        } else if (status.isDirectory) {
            if (depth < kDeepestSearch)
                walkModTree(mod, plan.package, plan.relative,
                            gameThroughLink || isLinkPath(plan.package.c_str()), depth + 1,
                            plans);
            continue;
        }
        plans->push_back(plan);
    }
}

bool isFolder(const KString& path) {
    PathStatus status{};
    return statPath(path.c_str(), &status) == 0 && status.isDirectory;
}

// Makes the folder and the levels above it that are missing; false with errno set.
bool makeFolderAndAbove(const KString& folder) {
    std::vector<KString> missing;
    for (KString level = folder; !level.empty() && !isFolder(level); level = pathParent(level)) {
        missing.push_back(level);
        if (pathParent(level) == level) break;
    }
    for (size_t i = missing.size(); i-- > 0;)
        if (makeDirectory(missing[i].c_str()) != 0 && errno != EEXIST) return false;
    return true;
}

// Makes the levels of the output folder above `output` that are missing; false with
// `message` set when one cannot be made or an existing one is a link.
bool makeOutputLevels(const KString& outputFolder, const KString& native, std::string* why) {
    KString level = outputFolder;
    size_t start = 0;
    for (size_t at; (at = native.find(kNativeSeparator, start)) != KString::npos; start = at + 1) {
        level = pathJoin(level, native.substr(start, at - start));
        if (isLinkPath(level.c_str())) {
            *why = "a level of the output folder is a link, which may lead outside it";
            return false;
        }
        if (makeDirectory(level.c_str()) != 0 && errno != EEXIST) {
            *why = "cannot make its folder: " + systemReasonText(errno);
            return false;
        }
        if (!isFolder(level)) {
            *why = "a level of its path in the output folder is a file";
            return false;
        }
    }
    return true;
}

int KESTRUNE_PACKAGE_CALL stopAsked(void* context, uint64_t, uint64_t, const char*) {
    return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

void patchOne(PatchRunState& run, const ModPlan& plan, TreeEntry& out) {
    const TreePatchRequest& request = *run.request;
    out.relativePath = utf8Text(plan.relative);
    out.package = labelBelow(request.gameLabel, plan.native);
    if (plan.backslash) {
        out.status = KESTRUNE_E_INPUT;
        out.error = labelBelow(request.modLabel, plan.native) +
                    ": its name holds a '\\', which the library would read as a separator";
        return;
    }
    if (plan.missing) {
        out.status = KESTRUNE_E_INPUT;
        out.error = labelBelow(request.modLabel, plan.native) +
                    ": a mod folder without its package (" + out.package + " does not exist)";
        return;
    }
    const KString output =
        request.toOutput ? pathJoin(request.outputFolder, plan.native) : plan.package;
    const std::string outputLabel =
        request.toOutput ? labelBelow(request.outputLabel, plan.native) : out.package;
    // In place only: with an output folder the game folder is only read.
    if (plan.throughLink && !request.toOutput) {
        out.status = KESTRUNE_E_OUTPUT;
        out.error = out.package +
                    ": a level of its path in the game folder is a link, which may lead outside it";
        return;
    }
    std::string why;
    if (request.toOutput && !makeOutputLevels(request.outputFolder, plan.native, &why)) {
        out.status = KESTRUNE_E_OUTPUT;
        out.error = outputLabel + ": " + why;
        return;
    }
    kestrune_patch_options options{};
    options.size = sizeof options;
    options.keep_offsets = request.keepOffsets ? 1 : 0;
    options.progress = stopAsked;
    options.progress_context = &run.stopped;
    const std::string packageUtf8 = utf8Path(plan.package);
    const std::string modUtf8 = utf8Path(plan.modFolder);
    const std::string outputUtf8 = utf8Path(output);
    PatchResult result;
    bool expanded = false;
    int sizeFile = 0, sizeFileError = 0;
    std::string message;
    out.status = patchWithModFolder(packageUtf8.c_str(), modUtf8.c_str(), outputUtf8.c_str(),
                                    options, &result, &expanded, &sizeFile, &sizeFileError,
                                    &message);
    out.patched = true;
    out.result = kestrune_patch_result{};
    out.result.size = sizeof out.result;
    fillPatchRecord(result, expanded, message, &out.store, &out.result);
    out.result.internal = nullptr;   // the entry holds the store
    out.result.size_file = sizeFile;
    out.result.size_file_error = sizeFileError;
    if (out.status == KESTRUNE_OK) {
        out.output = outputLabel;
    } else {
        // The patch names what it could not read or write itself; the bare reasons get the
        // package's path.
        const bool named = message.compare(0, packageUtf8.size(), packageUtf8) == 0 ||
                           message.compare(0, outputUtf8.size(), outputUtf8) == 0;
        out.error = named ? message : out.package + ": " + message;
    }
}

void work(void* context, size_t job, uint32_t slot) {
    PatchRunState& run = *static_cast<PatchRunState*>(context);
    TreeEntry& out = run.slots[slot];
    out = TreeEntry();
    const ModPlan& plan = run.plans[job];
    try {
        patchOne(run, plan, out);
    } catch (const std::bad_alloc&) {
        out = TreeEntry();
        out.status = KESTRUNE_E_MEMORY;
        out.error = "not enough memory";
    }
}

bool deliver(void* context, size_t, uint32_t slot) {
    PatchRunState& run = *static_cast<PatchRunState*>(context);
    TreeEntry& entry = run.slots[slot];
    if (entry.status == KESTRUNE_OK)
        ++run.counts->patched;
    else
        ++run.counts->failed;
    const bool goOn = run.sink ? run.sink(run.context, entry) : true;
    entry = TreeEntry();
    if (!goOn) run.stopped.store(true);
    return goOn;
}

}  // namespace

int patchTree(const TreePatchRequest& request, TreeEntrySink sink, void* context,
              TreePatchCounts* counts, std::string* message) {
    *counts = TreePatchCounts();
    if (!isFolder(request.gameFolder))
        return fail(message, KESTRUNE_E_OPEN, request.gameLabel + ": no such folder");
    std::vector<DirectoryEntry> top;
    if (!isFolder(request.modTree) || !sortedEntries(request.modTree, &top))
        return fail(message, KESTRUNE_E_OPEN, request.modLabel + ": cannot read this folder");
    if (request.toOutput && isLinkPath(request.outputFolder.c_str()))
        return fail(message, KESTRUNE_E_OUTPUT,
                    request.outputLabel + ": it is a link, which may lead anywhere");
    PatchRunState run;
    run.request = &request;
    run.sink = sink;
    run.context = context;
    run.counts = counts;
    walkModTree(request.modTree, request.gameFolder, KString(), false, 0, &run.plans);
    std::sort(run.plans.begin(), run.plans.end(), [](const ModPlan& a, const ModPlan& b) {
        return nameBefore(a.relative, b.relative);
    });
    for (ModPlan& plan : run.plans) {
        plan.native = plan.relative;
        for (kchar& c : plan.native)
            if (c == KT('/')) c = kNativeSeparator;
    }
    if (request.toOutput && !run.plans.empty() && !makeFolderAndAbove(request.outputFolder))
        return fail(message, KESTRUNE_E_OUTPUT,
                    request.outputLabel + ": cannot make it: " + systemReasonText(errno));

    const uint32_t threads = request.threads == 0 ? 1 : request.threads;
    const uint32_t window = orderedWindow(threads);
    run.slots.resize(threads <= 1 ? 1 : window);
    if (!runOrderedJobs(run.plans.size(), threads, window, work, deliver, &run))
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    return KESTRUNE_OK;
}
