// Patterns, folders and -r, see input_expansion.h.
#include "cli/input_expansion.h"

#include <algorithm>

#include "cli/cli_text.h"
#include "game/package_walk.h"
#include "platform/platform.h"
#include "text/glob_match.h"
#include "text/name_order.h"

namespace {

// Deeper than any game's folders; a loop of links stops here.
constexpr int kDeepestSearch = 64;

using Entry = DirectoryEntry;

bool isDirectoryPath(const KString& path) {
    // A path that cannot be examined counts as no directory, so expandOne passes it on as a plain
    // item.
    PathStatus status{};
    return statPath(path.c_str(), &status) == 0 && status.isDirectory;
}

// What one folder's search carries through the recursion. found counts this folder's results
// alone, while out also holds those of earlier arguments.
struct Search {
    const ExpansionOptions* options;
    InputList* out;
    KString root;           // the folder as given
    std::string rootLabel;
    size_t found = 0;
};

void addFound(Search& s, const KString& path, const KString& subdirectory) {
    ExpandedInput item;
    item.path = path;
    item.label = utf8Text(path);
    item.subdirectory = subdirectory;
    item.inFolder = true;
    s.out->items.push_back(item);
    ++s.found;
}

// Packages in the folder given, and below it with -r: the library's folder walk.
void searchPackages(Search& s) {
    PackageWalk walk;
    walkPackages(s.root, s.options->recursive, &walk, s.options->probeThreads);
    for (const WalkedPackage& p : walk.packages) addFound(s, p.path, p.subdirectory);
    s.out->skipped += walk.skipped;
}

// Unpacked packages at or below `directory`; their own directories are not searched further.
void searchUnpacked(Search& s, const KString& directory, const KString& subdirectory,
                    int depth) {
    std::vector<Entry> entries;
    if (!sortedEntries(directory, &entries)) return;
    if (holdsPackageInfo(entries)) {
        addFound(s, directory, parentOf(subdirectory));
        return;
    }
    if (depth >= kDeepestSearch) return;
    for (const Entry& e : entries)
        if (e.isDirectory)
            searchUnpacked(s, joinPath(directory, e.name), joinPath(subdirectory, e.name),
                           depth + 1);
}

void expandOne(const KString& path, const ExpansionOptions& options, InputList* out) {
    const bool searchFolder = options.search == InputSearch::kPackages || options.recursive;
    if (!searchFolder || !isDirectoryPath(path)) {
        ExpandedInput item;
        item.path = path;
        item.label = utf8Text(path);
        out->items.push_back(item);
        return;
    }
    Search s{&options, out, path, utf8Text(path), 0};
    ++out->searchedFolders;
    if (options.search == InputSearch::kPackages)
        searchPackages(s);
    else
        searchUnpacked(s, path, KString(), 0);
    if (s.found == 0) {
        ExpandedInput item;
        item.path = path;
        item.label = s.rootLabel;
        const char* what = options.search == InputSearch::kPackages
                               ? "no package in this folder"
                               : "no unpacked package (a directory with a .UPKpkginfo) in or "
                                 "below this folder";
        item.error = options.search == InputSearch::kPackages && options.recursive
                         ? "no package in or below this folder"
                         : what;
        out->items.push_back(item);
    }
}

// The paths a pattern matches, level by level: "CookedPC\*\*.upk". What comes before the
// first level with a pattern ("C:\", "\\server\share\", "mods\") is taken as it stands.
std::vector<KString> matchPattern(const KString& pattern) {
    // The pattern must hold a wildcard, or this would be npos; expandInputs checks that before
    // calling.
    const size_t wild = pattern.find_first_of(KT("*?"));
    // Goes back to the start of the level that holds the wildcard, so "mods\a*.upk" has the first
    // level "a*.upk" and the base "mods\".
    size_t start = wild;
    while (start > 0 && !isSeparator(pattern[start - 1])) --start;
    std::vector<KString> levels;
    // Runs one step past the end so that the last level is stored too. "CookedPC\*\*.upk" starts
    // at 9 and gives "*" and "*.upk"; a doubled separator gives an empty level, which is dropped.
    for (size_t i = start; i <= pattern.size(); ++i) {
        if (i < pattern.size() && !isSeparator(pattern[i])) continue;
        if (i > start) levels.push_back(pattern.substr(start, i - start));
        start = i + 1;
    }
    // Each base ends with a separator, or is empty (the current directory).
    std::vector<KString> current{pattern.substr(0, wild)};
    while (!current[0].empty() && !isSeparator(current[0].back())) current[0].pop_back();
    for (size_t k = 0; k < levels.size() && !current.empty(); ++k) {
        const KString& level = levels[k];
        const bool last = k + 1 == levels.size();
        std::vector<KString> next;
        for (const KString& base : current) {
            // A level that is not the last gets a separator, so the result can serve as the base
            // for the next one.
            const KString separator = last ? KString() : KString(1, kNativeSeparator);
            if (!hasPattern(level)) {
                // A fixed level is added without looking at the disk; the check at the end drops
                // paths that do not exist.
                next.push_back(base + level + separator);
                continue;
            }
            KString directory = base;
            // Trailing separators are removed for the listing, but "C:\" keeps its own, since "C:"
            // means the current directory of that drive. A lone separator is kept as well.
            while (directory.size() > 1 && isSeparator(directory.back()) &&
                   !(directory.size() == 3 && directory[1] == KT(':')))
                directory.pop_back();
            std::vector<Entry> entries;
            if (!sortedEntries(directory, &entries)) continue;
            // Before the last level only directories are of use, because the next level is looked
            // up inside them.
            for (const Entry& e : entries)
                if (matchesPattern(e.name, level) && (last || e.isDirectory))
                    next.push_back(base + e.name + separator);
        }
        current.swap(next);
    }
    // Only what exists: a fixed level after a pattern may name nothing.
    std::vector<KString> found;
    PathStatus status{};
    for (KString path : current) {
        while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
        if (statPath(path.c_str(), &status) == 0) found.push_back(path);
    }
    return found;
}

}  // namespace

bool hasPattern(const KString& text) {
    return text.find(KT('*')) != KString::npos || text.find(KT('?')) != KString::npos;
}

bool matchesPattern(const KString& name, const KString& pattern) {
    return globMatches(name.data(), name.size(), pattern.data(), pattern.size());
}

// Appends to out in the order of the arguments and removes no duplicates: a package named directly
// and matched by a pattern too appears twice.
void expandInputs(const std::vector<KString>& args, const ExpansionOptions& options,
                  InputList* out) {
    for (const KString& arg : args) {
        // With expandPatterns off, '*' and '?' are ordinary characters of a path.
        if (!options.expandPatterns || !hasPattern(arg)) {
            expandOne(arg, options, out);
            continue;
        }
        const std::vector<KString> matches = matchPattern(arg);
        if (matches.empty()) {
            ExpandedInput item;
            item.path = arg;
            item.label = utf8Text(arg);
            item.error = "nothing matches this pattern";
            out->items.push_back(item);
        }
        // Matches go through expandOne like typed paths, so a matched folder is searched in turn.
        // With no match the loop does nothing and the error item stands alone.
        for (const KString& match : matches) expandOne(match, options, out);
    }
}
