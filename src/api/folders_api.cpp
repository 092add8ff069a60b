// The C entry points of the calls over folders of packages (include/kestrune/game.h): the
// folder diff and the tree patch. Each checks its arguments, hands the work to src/game/
// and turns what comes back into the caller's records. Built into each host of the
// library, as the package API's entry points are.
#include <algorithm>
#include <new>
#include <thread>

#include "api/api_records.h"
#include "game/folder_diff.h"
#include "game/tree_patch.h"
#include "kestrune/game.h"
#include "text/utf8_text.h"
#include "workers/thread_count.h"

namespace {

// The threads asked for, 0 being one per processor.
uint32_t threadsFor(unsigned asked) {
    uint32_t threads = asked ? asked : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    return std::min<uint32_t>(threads, kMostThreads);
}

const char* const kStateNames[] = {"same", "changed", "added", "removed", "failed"};

struct DiffCall {
    const kestrune_folder_diff_options* options;
};

bool handDiffEntry(void* context, const FolderPair& pair) {
    const kestrune_folder_diff_options& o = *static_cast<DiffCall*>(context)->options;
    if (!o.on_entry) return true;
    kestrune_error why{};
    why.size = sizeof why;
    kestrune_folder_entry e{};
    e.size = sizeof e;
    e.relative_path = pair.relativePath.c_str();
    e.state = pair.state;
    e.state_name = kStateNames[pair.state];
    e.changed_exports = pair.changedExports;
    e.diff = pair.state == kFolderChanged ? &pair.diff : nullptr;
    e.mod_folder = pair.modFolder.empty() ? nullptr : pair.modFolder.c_str();
    if (pair.state == kFolderFailed) {
        apiError(&why, pair.errorStatus, pair.error);
        e.error = &why;
    }
    return o.on_entry(o.context, &e) == 0;
}

struct TreeCall {
    const kestrune_tree_patch_options* options;
};

bool handTreeEntry(void* context, const TreeEntry& entry) {
    const kestrune_tree_patch_options& o = *static_cast<TreeCall*>(context)->options;
    if (!o.on_entry) return true;
    kestrune_error why{};
    why.size = sizeof why;
    kestrune_tree_entry e{};
    e.size = sizeof e;
    e.relative_path = entry.relativePath.c_str();
    e.package = entry.package.c_str();
    e.output = entry.output.empty() ? nullptr : entry.output.c_str();
    e.status = entry.status;
    e.result = entry.patched ? &entry.result : nullptr;
    if (entry.status != KESTRUNE_OK) {
        apiError(&why, entry.status, entry.error);
        e.error = &why;
    }
    return o.on_entry(o.context, &e) == 0;
}

bool widePath(const char* utf8, KString* out) {
    return wideFromUtf8(utf8, out) && !out->empty();
}

}  // namespace

extern "C" int kestrune_diff_folders(const char* old_folder, const char* new_folder,
                                     const kestrune_folder_diff_options* options,
                                     kestrune_folder_diff_info* info, kestrune_error* err) {
    if (!old_folder || !new_folder || (options && options->size < sizeof(size_t)) ||
        (info && !apiRecordFits(info)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    const kestrune_folder_diff_options given = takeOptions(options);
    FolderDiffRequest request;
    request.oldLabel = old_folder;
    request.newLabel = new_folder;
    if (!widePath(old_folder, &request.oldFolder))
        return apiError(err, KESTRUNE_E_ARGUMENT, request.oldLabel + ": the path is empty or not UTF-8");
    if (!widePath(new_folder, &request.newFolder))
        return apiError(err, KESTRUNE_E_ARGUMENT, request.newLabel + ": the path is empty or not UTF-8");
    request.recursive = (given.flags & KESTRUNE_FOLDERS_RECURSIVE) != 0;
    if (given.extract) {
        request.extract = true;
        request.extractLabel = given.extract;
        if (!widePath(given.extract, &request.extractDirectory))
            return apiError(err, KESTRUNE_E_OUTPUT,
                            request.extractLabel + ": the path is empty or not UTF-8");
    }
    request.threads = threadsFor(given.threads);
    DiffCall call{&given};
    FolderDiffCounts counts;
    std::string message;
    int status;
    try {
        status = diffFolders(request, handDiffEntry, &call, &counts, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    if (info) {
        kestrune_folder_diff_info full{};
        full.same = counts.same;
        full.changed = counts.changed;
        full.added = counts.added;
        full.removed = counts.removed;
        full.failed = counts.failed;
        giveResult(full, info);
    }
    return status == KESTRUNE_OK ? apiOk(err) : apiError(err, status, message);
}

extern "C" int kestrune_patch_tree(const char* game_folder, const char* mod_tree,
                                   const kestrune_tree_patch_options* options,
                                   kestrune_tree_patch_info* info, kestrune_error* err) {
    if (!game_folder || !mod_tree || (options && options->size < sizeof(size_t)) ||
        (info && !apiRecordFits(info)))
        return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    const kestrune_tree_patch_options given = takeOptions(options);
    TreePatchRequest request;
    request.gameLabel = game_folder;
    request.modLabel = mod_tree;
    if (!widePath(game_folder, &request.gameFolder))
        return apiError(err, KESTRUNE_E_ARGUMENT, request.gameLabel + ": the path is empty or not UTF-8");
    if (!widePath(mod_tree, &request.modTree))
        return apiError(err, KESTRUNE_E_ARGUMENT, request.modLabel + ": the path is empty or not UTF-8");
    if (given.output_folder) {
        request.toOutput = true;
        request.outputLabel = given.output_folder;
        if (!widePath(given.output_folder, &request.outputFolder))
            return apiError(err, KESTRUNE_E_OUTPUT,
                            request.outputLabel + ": the path is empty or not UTF-8");
    }
    request.keepOffsets = given.keep_offsets != 0;
    request.threads = threadsFor(given.threads);
    TreeCall call{&given};
    TreePatchCounts counts;
    std::string message;
    int status;
    try {
        status = patchTree(request, handTreeEntry, &call, &counts, &message);
    } catch (const std::bad_alloc&) {
        status = KESTRUNE_E_MEMORY;
        message = "not enough memory";
    }
    if (info) {
        kestrune_tree_patch_info full{};
        full.patched = counts.patched;
        full.failed = counts.failed;
        giveResult(full, info);
    }
    return status == KESTRUNE_OK ? apiOk(err) : apiError(err, status, message);
}
