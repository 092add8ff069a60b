// Staged directory trees: see staged_directory.h.
#include "staging/staged_directory.h"

#include <cerrno>

#include "platform/platform.h"

namespace {

bool separator(kchar c) { return c == '\\' || c == '/'; }

KString withoutTrailingSeparators(KString path) {
    while (path.size() > 1 && separator(path.back()) &&
           !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

// The level above `path` ("/" and "C:\" are kept whole); empty when there is none.
KString parentText(const KString& path) {
    size_t cut = path.size();
    while (cut > 0 && !separator(path[cut - 1])) --cut;
    if (cut == 0) return KString();
    if (cut == 1 || (cut == 3 && path[1] == ':')) return path.substr(0, cut);
    return path.substr(0, cut - 1);
}

void countEntry(const kchar*, bool, void* context) { ++*static_cast<size_t*>(context); }

// 1 when nothing is there, 2 when an empty directory is, 0 when anything else is.
int destinationState(const KString& path) {
    PathStatus status{};
    if (statPath(path.c_str(), &status) != 0) return 1;
    size_t entries = 0;
    if (!status.isDirectory || listDirectory(path.c_str(), countEntry, &entries) != 0) return 0;
    return entries == 0 ? 2 : 0;
}

void removeMadeLevels(StagedDirectory* stage) {
    // Innermost first; a level something else has been put into stays.
    for (size_t i = stage->madeLevels.size(); i-- > 0;)
        removeDirectory(stage->madeLevels[i].c_str());
    stage->madeLevels.clear();
}

StageStatus fail(StagedDirectory* stage, StageStatus status, int error) {
    stage->error = error;
    abandonStaging(stage);
    return status;
}

}  // namespace

StageStatus beginStaging(const KString& destination, StagedDirectory* stage) {
    *stage = StagedDirectory();
    stage->destination = withoutTrailingSeparators(destination);
    if (destinationState(stage->destination) == 0) return fail(stage, kStageTaken, EEXIST);

    const KString parent = parentText(stage->destination);
    if (parent.empty()) return fail(stage, kStageNoParent, ENOENT);
    // The missing levels above the destination, innermost first, then made outermost first.
    std::vector<KString> missing;
    for (KString level = parent; !level.empty(); level = parentText(level)) {
        PathStatus status{};
        if (statPath(level.c_str(), &status) == 0) {
            if (!status.isDirectory) return fail(stage, kStageNoParent, ENOTDIR);
            break;
        }
        missing.push_back(level);
        if (parentText(level) == level) break;
    }
    for (size_t i = missing.size(); i-- > 0;) {
        if (makeDirectory(missing[i].c_str()) != 0) {
            if (errno == EEXIST) continue;   // made meanwhile by someone else: not ours
            return fail(stage, kStageNoParent, errno);
        }
        stage->madeLevels.push_back(missing[i]);
    }

    KString base = parent;
    if (!separator(base.back())) base.push_back(KT('/'));
    std::vector<kchar> made(base.size() + 64);
    if (makePrivateDirectory(base.c_str(), made.data(), made.size()) != 0)
        return fail(stage, kStageNoFolder, errno);
    stage->folder = made.data();
    return kStageReady;
}

StageStatus commitStaging(StagedDirectory* stage, const KString& built) {
    const KString from = withoutTrailingSeparators(built);
    // A destination that came to hold something while the tree was built is not replaced.
    const int state = destinationState(stage->destination);
    if (state == 0) return fail(stage, kStageTaken, EEXIST);
    if (state == 2 && removeDirectory(stage->destination.c_str()) != 0)
        return fail(stage, kStageMoveFailed, errno);
    if (renameFile(from.c_str(), stage->destination.c_str()) != 0) {
        const int error = errno;
        if (state == 2) makeDirectory(stage->destination.c_str());   // as it was
        return fail(stage, kStageMoveFailed, error);
    }
    // The staging folder is empty now, or was itself the tree.
    if (from != stage->folder) removeDirectory(stage->folder.c_str());
    stage->folder.clear();
    stage->madeLevels.clear();
    return kStageReady;
}

void abandonStaging(StagedDirectory* stage) {
    if (!stage->folder.empty()) removeTree(stage->folder.c_str());
    stage->folder.clear();
    removeMadeLevels(stage);
}
