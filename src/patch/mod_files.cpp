// Listing and looking up the files of a mod folder: see mod_files.h.
#include "patch/mod_files.h"

namespace {

// Walks a mod folder once and then answers name lookups from memory. listLevel lists one directory
// through visitModEntry, which records files and collects subdirectories for the recursion. Paths
// are kept as found, while byKey maps their folded form to an index in `files`. takeModFile folds
// the asked name the same way and marks the file in `taken`, so the files no lookup reached can be
// told afterwards; listModFiles must have run before.
const kchar* const kBookkeeping[] = {KT(".upkpkginfo"), KT("nametable.log"),
                                     KT("importtable.log"), KT("exporttable.log"),
                                     KT(".upkpkgname")};

kchar lowerAscii(kchar c) { return (c >= 'A' && c <= 'Z') ? kchar(c + ('a' - 'A')) : c; }

}  // namespace

KString modFileKey(const kchar* text) {
    KString key;
    for (; *text; ++text) {
        kchar c = *text == '/' ? kchar('\\') : *text;
#ifdef _WIN32
        c = lowerAscii(c);
#endif
        key.push_back(c);
    }
    return key;
}

namespace {

struct ListVisit {
    ModFiles* mod;
    KString prefix;                  // relative path of the directory listed, with '\\'
    std::vector<KString>* subdirectories;
};

void visitModEntry(const kchar* name, bool isDirectory, void* context) {
    ListVisit* visit = static_cast<ListVisit*>(context);
    KString relative = visit->prefix + name;
    if (isDirectory) {
        // Collected here and listed after listDirectory has returned, so one directory's listing
        // is finished before the next begins.
        visit->subdirectories->push_back(relative);
        return;
    }
    ModFiles* mod = visit->mod;
    if (visit->prefix.empty()) {
        KString lower;
        for (const kchar* p = name; *p; ++p) lower.push_back(lowerAscii(*p));
        // The exact spelling wins; among other case variants the smallest in code order does, so
        // the order of listing does not matter: ".UPKPKGINFO" beats ".upkpkginfo".
        if (lower == kBookkeeping[0] && (!mod->hasInfo || relative == KT(".UPKpkginfo") ||
                                         (mod->infoName != KT(".UPKpkginfo") &&
                                          relative < mod->infoName))) {
            mod->hasInfo = true;   // the same choice the repack makes among case variants
            mod->infoName = relative;
        }
    }
    // The size before push_back is the new file's index. If two files share a key, emplace keeps
    // the first, and the second stays untaken.
    mod->byKey.emplace(modFileKey(relative.c_str()), mod->files.size());
    mod->files.push_back(relative);
}

int listLevel(ModFiles* mod, const KString& prefix, uint32_t level) {
    // The mod folder is level 0; a directory at level 65 makes the whole listing fail.
    if (level > kMostModLevels) return -1;
    std::vector<KString> subdirectories;
    ListVisit visit{mod, prefix, &subdirectories};
    const KString path = prefix.empty() ? mod->directory : modFilePath(*mod, prefix);
    if (listDirectory(path.c_str(), visitModEntry, &visit) != 0) return -1;
    for (const KString& sub : subdirectories) {
        if (listLevel(mod, sub + KT("\\"), level + 1) != 0) return -1;
    }
    return 0;
}


}  // namespace

int listModFiles(const KString& directory, ModFiles* out) {
    out->directory = directory;
    out->files.clear();
    out->byKey.clear();
    out->hasInfo = false;
    out->infoName.clear();
    const int rc = listLevel(out, KString(), 0);
    out->taken.assign(out->files.size(), 0);
    return rc;
}

long takeModFile(ModFiles* mod, const kchar* name) {
    if (mod->byKey.empty()) return -1;
    mod->key.clear();
    for (; *name; ++name) {
        // Must fold exactly as modFileKey does, or stored keys would be missed.
        kchar c = *name == '/' ? kchar('\\') : *name;
#ifdef _WIN32
        c = lowerAscii(c);
#endif
        mod->key.push_back(c);
    }
    const auto found = mod->byKey.find(mod->key);
    if (found == mod->byKey.end()) return -1;
    mod->taken[found->second] = 1;
    return long(found->second);
}

// Compares the whole relative path, so a log inside a subfolder does not match; case is ignored on
// every system here.
bool isModBookkeeping(const KString& relative) {
    KString lower;
    for (kchar c : relative) lower.push_back(lowerAscii(c));
    for (const kchar* name : kBookkeeping) {
        if (lower == name) return true;
    }
    return false;
}

KString modFilePath(const ModFiles& mod, const KString& relative) {
    KString path = mod.directory;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
    return path + relative;
}
