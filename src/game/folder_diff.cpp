// The folder diff, see folder_diff.h. The pairs are planned on the calling thread (both
// walks, sorted and merged), compared on the ordered jobs' threads, and handed on in order.
// With an extract, the levels that mod folders may need are made in the staging tree
// before the jobs start, so that no two jobs make or remove a shared level, and those left
// empty are removed again before the tree is moved into place.
#include "game/folder_diff.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "api/api_text.h"
#include "api/diff_operation.h"
#include "api/operation_paths.h"
#include "compare/package_compare.h"
#include "game/ordered_jobs.h"
#include "game/package_walk.h"
#include "kestrune/package.h"
#include "platform/platform.h"
#include "staging/staged_directory.h"
#include "text/name_order.h"
#include "text/tool_text.h"

namespace {

struct PairPlan {
    KString relative;             // '/' between levels
    KString oldPath;              // empty: added
    KString newPath;              // empty: removed
};

struct Slot {
    FolderPair pair;
    bool outputFailed = false;    // the extract cannot be written: the whole call fails
};

struct DiffRunState {
    const FolderDiffRequest* request = nullptr;
    std::vector<PairPlan> plans;
    KString built;                // the extract's tree inside the staging folder
    KString finalExtract;         // where it goes, absolute
    std::vector<Slot> slots;
    FolderPairSink sink = nullptr;
    void* context = nullptr;
    FolderDiffCounts* counts = nullptr;
    int stopStatus = KESTRUNE_OK;
    std::string stopMessage;
};

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

KString nativeRelative(KString relative) {
    for (kchar& c : relative)
        if (c == KT('/')) c = kNativeSeparator;
    return relative;
}

// "<folder as given>/<relative path>" with the platform's separator.
std::string labelBelow(const std::string& folder, const KString& relative) {
    std::string label = folder;
    if (!label.empty() && label.back() != '/' && label.back() != char(kNativeSeparator))
        label += char(kNativeSeparator);
    return label + utf8Text(nativeRelative(relative));
}

// The packages of one folder, sorted by relative path.
bool sortedPackages(const KString& folder, bool recursive,
                    std::vector<std::pair<KString, KString>>* out) {
    PackageWalk walk;
    walkPackages(folder, recursive, &walk);
    if (!walk.listed) return false;
    out->clear();
    for (const WalkedPackage& p : walk.packages)
        out->push_back(std::make_pair(relativePackagePath(p), p.path));
    std::sort(out->begin(), out->end(), [](const std::pair<KString, KString>& a,
                                           const std::pair<KString, KString>& b) {
        return nameBefore(a.first, b.first);
    });
    return true;
}

void mergePlans(const std::vector<std::pair<KString, KString>>& olds,
                const std::vector<std::pair<KString, KString>>& news,
                std::vector<PairPlan>* plans) {
    size_t i = 0, j = 0;
    while (i < olds.size() || j < news.size()) {
        if (j == news.size() || (i < olds.size() && nameBefore(olds[i].first, news[j].first))) {
            plans->push_back(PairPlan{olds[i].first, olds[i].second, KString()});
            ++i;
        } else if (i == olds.size() || nameBefore(news[j].first, olds[i].first)) {
            plans->push_back(PairPlan{news[j].first, KString(), news[j].second});
            ++j;
        } else {
            plans->push_back(PairPlan{olds[i].first, olds[i].second, news[j].second});
            ++i;
            ++j;
        }
    }
}

// Whether two files are equal byte for byte; false too when either cannot be read (the
// package diff then says why).
bool sameBytes(const KString& a, const KString& b) {
    PathStatus sa{}, sb{};
    if (statPath(a.c_str(), &sa) != 0 || statPath(b.c_str(), &sb) != 0 || sa.size != sb.size)
        return false;
    FileDifference difference;
    return compareFiles(a, b, &difference) == 0 && difference.equal;
}

void comparePair(DiffRunState& run, const PairPlan& plan, Slot& slot) {
    const FolderDiffRequest& request = *run.request;
    FolderPair& out = slot.pair;
    if (plan.oldPath.empty()) {
        out.state = kFolderAdded;
        return;
    }
    if (plan.newPath.empty()) {
        out.state = kFolderRemoved;
        return;
    }
    if (nameHoldsBackslash(plan.relative)) {
        out.state = kFolderFailed;
        out.errorStatus = KESTRUNE_E_ARGUMENT;
        out.error = labelBelow(request.newLabel, plan.relative) +
                    ": its name holds a '\\', which the library would read as a separator";
        return;
    }
    if (sameBytes(plan.oldPath, plan.newPath)) {
        out.state = kFolderSame;
        return;
    }
    const KString relative = nativeRelative(plan.relative);
    DiffRequest diff;
    diff.oldPath = plan.oldPath;
    diff.newPath = plan.newPath;
    diff.oldLabel = labelBelow(request.oldLabel, plan.relative);
    diff.newLabel = labelBelow(request.newLabel, plan.relative);
    if (request.extract) {
        diff.extract = true;
        diff.extractDirectory = pathJoin(run.built, relative);
        diff.extractLabel = labelBelow(request.extractLabel, plan.relative);
    }
    OperationProgress progress;
    DiffRun result;
    std::string message;
    const int status = runDiff(diff, &progress, &result, &message);
    if (status != KESTRUNE_OK) {
        out.state = kFolderFailed;
        out.errorStatus = status;
        out.error = message;
        slot.outputFailed = status == KESTRUNE_E_OUTPUT;
        return;
    }
    fillDiffResult(result, diff.extractDirectory, &out.diff);
    if (out.diff.same) {
        // Different bytes, nothing the diff tells apart: no mod folder is needed.
        if (result.extracted) removeTree(diff.extractDirectory.c_str());
        out.diff = kestrune_diff_result();
        out.state = kFolderSame;
        return;
    }
    out.state = kFolderChanged;
    out.changedExports = uint32_t(out.diff.exports.size());
    if (result.extracted) {
        out.modFolder = utf8Path(pathJoin(run.finalExtract, relative));
        out.diff.extractDirectory = out.modFolder;
    }
}

void work(void* context, size_t job, uint32_t slotIndex) {
    DiffRunState& run = *static_cast<DiffRunState*>(context);
    Slot& slot = run.slots[slotIndex];
    slot = Slot();
    const PairPlan& plan = run.plans[job];
    try {
        slot.pair.relativePath = utf8Text(plan.relative);
        comparePair(run, plan, slot);
    } catch (const std::bad_alloc&) {
        slot.pair.diff = kestrune_diff_result();
        slot.pair.state = kFolderFailed;
        slot.pair.errorStatus = KESTRUNE_E_MEMORY;
        slot.pair.error = labelBelow(run.request->newLabel, plan.relative) + ": not enough memory";
    }
}

bool deliver(void* context, size_t, uint32_t slotIndex) {
    DiffRunState& run = *static_cast<DiffRunState*>(context);
    Slot& slot = run.slots[slotIndex];
    if (slot.outputFailed) {
        run.stopStatus = KESTRUNE_E_OUTPUT;
        run.stopMessage = slot.pair.error;
        return false;
    }
    FolderDiffCounts& c = *run.counts;
    switch (slot.pair.state) {
        case kFolderSame: ++c.same; break;
        case kFolderChanged: ++c.changed; break;
        case kFolderAdded: ++c.added; break;
        case kFolderRemoved: ++c.removed; break;
        default: ++c.failed; break;
    }
    const bool goOn = run.sink ? run.sink(run.context, slot.pair) : true;
    slot = Slot();   // the memory of a handed-on pair is not held until its slot is reused
    if (!goOn) {
        run.stopStatus = KESTRUNE_E_CANCELLED;
        run.stopMessage = "cancelled";
    }
    return goOn;
}

// The levels below the extract that the pairs compared may need, made in the staging tree;
// `made` gets them outermost first.
bool makeLevels(const std::vector<PairPlan>& plans, const KString& built,
                std::vector<KString>* made) {
    for (const PairPlan& plan : plans) {
        if (plan.oldPath.empty() || plan.newPath.empty()) continue;
        KString level = built;
        size_t start = 0;
        for (size_t slash; (slash = plan.relative.find(KT('/'), start)) != KString::npos;
             start = slash + 1) {
            level = pathJoin(level, plan.relative.substr(start, slash - start));
            if (!made->empty() && std::find(made->rbegin(), made->rend(), level) != made->rend())
                continue;
            if (makeDirectory(level.c_str()) != 0 && errno != EEXIST) return false;
            made->push_back(level);
        }
    }
    return true;
}

}  // namespace

int diffFolders(const FolderDiffRequest& request, FolderPairSink sink, void* context,
                FolderDiffCounts* counts, std::string* message) {
    *counts = FolderDiffCounts();
    DiffRunState run;
    run.request = &request;
    run.sink = sink;
    run.context = context;
    run.counts = counts;
    {
        std::vector<std::pair<KString, KString>> olds, news;
        if (!sortedPackages(request.oldFolder, request.recursive, &olds))
            return fail(message, KESTRUNE_E_OPEN, request.oldLabel + ": cannot read this folder");
        if (!sortedPackages(request.newFolder, request.recursive, &news))
            return fail(message, KESTRUNE_E_OPEN, request.newLabel + ": cannot read this folder");
        mergePlans(olds, news, &run.plans);
    }

    StagedDirectory stage;
    std::vector<KString> levels;
    if (request.extract) {
        // Staged beside the folder: a relative name is made absolute first, so that its
        // parent is known.
        KString destination = absolutePath(request.extractDirectory);
        if (destination.empty()) destination = request.extractDirectory;
        const StageStatus staged = beginStaging(destination, &stage);
        if (staged == kStageTaken)
            return fail(message, KESTRUNE_E_OUTPUT,
                        request.extractLabel + ": it is not an empty directory");
        if (staged != kStageReady)
            return fail(message, KESTRUNE_E_OUTPUT,
                        request.extractLabel + ": cannot make it: " +
                            systemReasonText(stage.error));
        run.built = pathJoin(stage.folder, pathLeaf(stage.destination));
        run.finalExtract = stage.destination;
        if (makeDirectory(run.built.c_str()) != 0 || !makeLevels(run.plans, run.built, &levels)) {
            const int error = errno;
            abandonStaging(&stage);
            return fail(message, KESTRUNE_E_OUTPUT,
                        request.extractLabel + ": cannot make it: " + systemReasonText(error));
        }
    }

    const uint32_t threads = request.threads == 0 ? 1 : request.threads;
    const uint32_t window = orderedWindow(threads);
    run.slots.resize(threads <= 1 ? 1 : window);
    if (!runOrderedJobs(run.plans.size(), threads, window, work, deliver, &run)) {
        abandonStaging(&stage);
        return fail(message, run.stopStatus, run.stopMessage);
    }
    if (!request.extract) return KESTRUNE_OK;
    for (size_t i = levels.size(); i-- > 0;) removeDirectory(levels[i].c_str());   // empty ones
    if (commitStaging(&stage, run.built) != kStageReady)
        return fail(message, KESTRUNE_E_OUTPUT,
                    request.extractLabel + ": cannot move the extract into place: " +
                        systemReasonText(stage.error));
    return KESTRUNE_OK;
}
