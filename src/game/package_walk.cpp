// The folder walk, see package_walk.h.
#include "game/package_walk.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "decompress/package_probe.h"
#include "game/ordered_jobs.h"
#include "platform/platform.h"
#include "text/name_order.h"
#include "text/tool_text.h"

namespace {

// Deeper than any game's folders; a loop of links stops here.
constexpr int kDeepestSearch = 64;

void noteEntry(const kchar* name, bool isDirectory, void* context) {
    static_cast<std::vector<DirectoryEntry>*>(context)->push_back(
        DirectoryEntry{KString(name), isDirectory});
}

// Whether `a` is the ASCII text `b`, letter case ignored.
bool sameLetters(const KString& a, const char* b) {
    // Only ASCII letters are folded. The byte of b is widened through uint8_t, so the sign of char
    // cannot change the comparison.
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const kchar x = a[i] >= 'A' && a[i] <= 'Z' ? kchar(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != kchar(uint8_t(y))) return false;
    }
    // Both must end together: ".UPKpkginfo.bak" runs out of b first and does not match.
    return i == a.size() && b[i] == 0;
}

// Appends every file in walk order, package or not; the probe sorts them out later. A subfolder
// that cannot be listed is passed over without a word, and only the top folder's listing is
// recorded.
void walkFolder(const KString& directory, const KString& subdirectory, bool recursive,
                int depth, PackageWalk* out) {
    std::vector<DirectoryEntry> entries;
    if (!sortedEntries(directory, &entries)) return;
    // Set before the .UPKpkginfo test, so a top folder that is itself an unpacked package counts
    // as listed, with no packages.
    if (depth == 0) out->listed = true;
    if (holdsPackageInfo(entries)) return;
    for (const DirectoryEntry& e : entries) {
        const KString path = joinPath(directory, e.name);
        if (e.isDirectory) {
            if (recursive && depth < kDeepestSearch)
                walkFolder(path, joinPath(subdirectory, e.name),
                           recursive, depth + 1, out);
            continue;
        }
        out->packages.push_back(WalkedPackage{path, subdirectory, e.name});
    }
}

// The files found, each told a package or not by its content on the probe's threads.
struct Probe {
    const std::vector<WalkedPackage>* files;
    // One char per file, not vector<bool>: the threads write neighbouring elements at once, and
    // packed bits would share a byte.
    std::vector<char> isPackage;
};

void probeFile(void* context, size_t job, uint32_t) {
    Probe* probe = static_cast<Probe*>(context);
    probe->isPackage[job] = isPackageFile((*probe->files)[job].path) ? 1 : 0;
}

// Nothing is left to hand on, since each answer already stands under its job number. Returning
// true keeps the run from stopping early.
bool takeProbed(void*, size_t, uint32_t) { return true; }

}  // namespace

bool sortedEntries(const KString& directory, std::vector<DirectoryEntry>* entries) {
    entries->clear();
    if (listDirectory(directory.empty() ? KT(".") : directory.c_str(), noteEntry, entries) != 0)
        return false;
    std::sort(entries->begin(), entries->end(), [](const DirectoryEntry& a,
                                                   const DirectoryEntry& b) {
        return nameBefore(a.name, b.name);
    });
    return true;
}

bool holdsPackageInfo(const std::vector<DirectoryEntry>& entries) {
    for (const DirectoryEntry& e : entries)
        if (!e.isDirectory && sameLetters(e.name, ".UPKpkginfo")) return true;
    return false;
}

void walkPackages(const KString& folder, bool recursive, PackageWalk* out, unsigned threads) {
    *out = PackageWalk();
    // Every file first (the walk's order), then the probes: on several threads they read
    // many files at once; the answer is the same as one file after another.
    walkFolder(folder, KString(), recursive, 0, out);
    std::vector<WalkedPackage>& files = out->packages;
    if (files.empty()) return;
    // hardware_concurrency may return 0 when the count is unknown, hence the second test. More
    // threads than files would be idle: 16 threads for 3 files become 3.
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > files.size()) threads = unsigned(files.size());
    // The probe points into out->packages, so that vector must not change until runOrderedJobs has
    // returned, with its threads joined.
    Probe probe{&files, std::vector<char>(files.size(), 0)};
    runOrderedJobs(files.size(), threads, orderedWindow(threads), probeFile, takeProbed, &probe);
    // Closes the gaps in place and keeps the order. Of a package, another file and a package, the
    // third moves to index 1, leaving kept at 2 and skipped at 1. The test of kept against i
    // avoids moving an element onto itself.
    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!probe.isPackage[i]) {
            ++out->skipped;
            continue;
        }
        if (kept != i) files[kept] = std::move(files[i]);
        ++kept;
    }
    files.resize(kept);
}

bool nameHoldsBackslash(const KString& name) {
#ifdef _WIN32
    (void)name;
    return false;
#else
    return name.find(KT('\\')) != KString::npos;
#endif
}

// An empty subdirectory gives the bare name, without a leading '/'. Only the subdirectory's
// separators are changed; the name is added as it stands.
KString relativePackagePath(const WalkedPackage& package) {
    KString path = package.subdirectory;
    for (kchar& c : path)
        if (isSeparator(c)) c = KT('/');
    if (!path.empty()) path += KT('/');
    return path + package.name;
}
