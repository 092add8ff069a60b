// Shared set-up of the batch commands, see batch_setup.h.
#include "cli/batch_setup.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "cli/cli_text.h"
#include "cli/console.h"
#include "platform/platform.h"
#include "workers/thread_count.h"

// Prepares what a batch needs around its run: job count, thread share, log file, refusals,
// temporary directory and output directories. batchSettings fixes the number of jobs first,
// because shareProcessors divides the processors by it. openToolLog resolves its file name through
// libraryPath and is paired with closeToolLog, while ChildTemporary cleans up in its destructor.
// refuseSharedTargets has to run before runBatch, which reads the refusals as it starts items.
KString libraryPath(const KString& input, std::string* refusal) {
    return libraryInputPath(input, refusal);
}

void shareProcessors(int jobs) {
    // Whether the user set the pool, asked before the tool sets it for a first batch.
    static const bool userSet = [] {
        char set[16];
        return environmentText("KESTRUNE_THREADS", set, sizeof set) && parseThreadSetting(set);
    }();
    // Static, so the value is taken once, before setChildPoolThreads below is first called.
    static const uint32_t wanted = poolThreads();   // the library's default here
    if (userSet) return;
    // 16 processors and 6 jobs give 2 threads each; 4 processors and 8 jobs give 0, raised to 1.
    const int share = processorCount() / (jobs < 1 ? 1 : jobs);
    const uint32_t threads = share < 1 ? 1 : uint32_t(share);
    setChildPoolThreads(threads < wanted ? threads : wanted);
}

BatchSettings batchSettings(const Arguments& args, size_t itemCount) {
    BatchSettings settings;
    int jobs = args.jobs > 0 ? args.jobs : processorCount();
    // Capped before the processors are shared: 2 items on 16 processors run as 2 jobs with a share
    // of 8 each, not 1.
    if (size_t(jobs) > itemCount) jobs = itemCount > 0 ? int(itemCount) : 1;
    settings.jobs = jobs;
    shareProcessors(jobs);
    settings.verbosity = args.verbosity;
    settings.live = args.verbosity == Verbosity::kNormal && isTerminal(kStandardError);
    return settings;
}

int openToolLog(const Arguments& args, BatchSettings* settings) {
    settings->logFile = nullptr;
    if (!args.hasLogFile) return 0;
    std::string refusal;
    const KString path = libraryPath(args.logFile, &refusal);
    // An empty path means a refusal, which the message prefers to errno.
    FILE* f = path.empty() ? nullptr : openFile(path.c_str(), "wb");
    if (!f) {
        printErr("kestrune: cannot write the log file " + utf8Text(args.logFile) + ": " +
                 (refusal.empty() ? std::strerror(errno) : refusal) + "\n");
        return -1;
    }
    settings->logFile = f;
    return 0;
}

void closeToolLog(BatchSettings* settings) {
    if (settings->logFile) closeFile(settings->logFile);
    settings->logFile = nullptr;
}

void refuseSharedTargets(std::vector<BatchItem>& items, const std::vector<KString>& targets) {
    std::unordered_map<std::string, size_t> seen;
    for (size_t i = 0; i < items.size() && i < targets.size(); ++i) {
        // An item already refused writes nothing, so it does not claim its target.
        if (!items[i].refusal.empty() || targets[i].empty()) continue;
        std::string key = utf8Text(targets[i]);
#ifdef _WIN32
        // Windows names ignore letter case.
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
#endif
        const auto found = seen.find(key);
        if (found == seen.end()) {
            seen.emplace(key, i);
            // The first claimant stays in the map, so a third item with the same target names the
            // first, not the second.
            continue;
        }
        items[i].refusal = "its result would go to " + items[i].target + ", as that of " +
                           items[found->second].label + " does";
    }
}

ChildTemporary::~ChildTemporary() {
    if (!path.empty()) removeTree(path.c_str());
}

int makeChildTemporary(ChildTemporary* temporary) {
    std::vector<kchar> system(1040), made(1040);
    if (temporaryDirectory(system.data(), system.size()) != 0 ||
        makePrivateDirectory(system.data(), made.data(), made.size()) != 0)
        return -1;
    // Stored before the next call, so the destructor removes the directory even if that call
    // fails.
    temporary->path = made.data();
    return setChildTemporaryDirectory(temporary->path);
}

int makeDirectories(const KString& path) {
    // Skips a leading separator, so the root itself is not made.
    size_t start = 1;
#ifdef _WIN32
    if (path.size() >= 3 && path[1] == L':') start = 3;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // \\server\share\: the share itself is never made
        int separators = 0;
        for (start = 2; start < path.size() && separators < 2; ++start)
            if (isSeparator(path[start])) ++separators;
    }
#endif
    // "/a/b/c" makes "/a" and "/a/b" here. Results are ignored, since a level that exists fails
    // too; the last step decides.
    for (size_t i = start; i < path.size(); ++i)
        if (isSeparator(path[i])) makeDirectory(path.substr(0, i).c_str());
    errno = 0;
    const int made = makeDirectory(path.c_str());
    // Saved at once, because statPath may change errno.
    const int why = made == 0 ? 0 : errno;
    PathStatus status{};
    // An existing directory counts as success, whatever makeDirectory returned.
    if (statPath(path.c_str(), &status) == 0 && status.isDirectory) return 0;
    // The system's reason for the caller's message: a file in the way reads as one.
    errno = why && why != EEXIST ? why : ENOTDIR;
    return -1;
}
