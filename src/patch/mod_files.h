// The files of a mod folder: every regular file below it, by its path relative to the folder
// ('\\' between levels), listed once so that each export's file is looked up in memory. The
// lookup follows the repack's rule (export_sources.h): the fallback name ".<n>\<n><ext>"
// first, then the natural name when it is usable. Names match as the system matches them:
// exactly, or ignoring ASCII letter case on Windows. Files the lookup never takes are what a
// patch refuses, but for the package info file and the detail logs at the top.
#ifndef KESTRUNE_MOD_FILES_H
#define KESTRUNE_MOD_FILES_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "text/text_format.h"
#include "package/export_naming.h"

struct ModFiles {
    KString directory;               // as given, no trailing separator needed
    std::vector<KString> files;      // relative, '\\' between levels
    std::vector<uint8_t> taken;      // by file: the lookup gave it to an export
    std::unordered_map<KString, size_t> byKey;
    bool hasInfo = false;
    KString infoName;                // the package info file's own name, when present
    KString key;                     // the last lookup's key (its room is reused)
};

constexpr uint32_t kMostModLevels = 64;

// Lists `directory` and everything below it (at most kMostModLevels levels). 0, or -1 when
// a directory cannot be listed.
int listModFiles(const KString& directory, ModFiles* out);
// The key a name is matched by: '/' read as '\\', and on Windows ASCII case ignored.
KString modFileKey(const kchar* name);
// The file of that name (index into files), or -1; marks it taken.
long takeModFile(ModFiles* mod, const kchar* name);
// Whether an untaken file may stay: the package info file or a detail log at the top.
bool isModBookkeeping(const KString& relative);
// `directory` joined with a relative file name.
KString modFilePath(const ModFiles& mod, const KString& relative);

#endif
