// The packages below a folder, as the tool's commands and the folder diff find them: the
// files directly in it, or with `recursive` in its subfolders too, each known as a package
// by its content (decompress/package_probe.h) and every other file skipped and counted.
// Each folder's entries are taken in name order (text/name_order.h), files and subfolders
// alike, so the walk is depth first in a stable order. A folder that holds a .UPKpkginfo is
// an unpacked package (export files, never packages) and is not searched; links are not
// followed where the system tells them apart (a link's entry is no folder), and the search
// stops 64 levels down, so a loop ends.
#ifndef KESTRUNE_GAME_PACKAGE_WALK_H
#define KESTRUNE_GAME_PACKAGE_WALK_H

#include <cstdint>
#include <vector>

#include "text/text_format.h"

struct DirectoryEntry {
    KString name;
    bool isDirectory;
};

// The entries of a directory (empty: the current one) in name order; false when it cannot
// be listed.
bool sortedEntries(const KString& directory, std::vector<DirectoryEntry>* entries);
// Whether the entries hold a .UPKpkginfo file (letter case ignored).
bool holdsPackageInfo(const std::vector<DirectoryEntry>& entries);

struct WalkedPackage {
    KString path;          // the folder joined with what was found (native separators)
    KString subdirectory;  // the levels between the folder and the package's own folder
                           // (native separators; empty directly in the folder)
    KString name;          // the file's own name
};

struct PackageWalk {
    std::vector<WalkedPackage> packages;   // in the walk's order
    uint64_t skipped = 0;                  // files that are no package
    bool listed = false;                   // the folder itself could be listed
};

// The files' contents are looked at on up to `threads` threads (0: one per processor).
void walkPackages(const KString& folder, bool recursive, PackageWalk* out,
                  unsigned threads = 1);

// Whether the library would read a name as more than one level: on systems whose
// separator is '/', a name holding a '\\' (the library reads one as a separator on every
// system, so "..\\x.upk" would name a file outside the folder). Such a name is never
// joined to a path that is read or written.
bool nameHoldsBackslash(const KString& name);

// The package's path below the folder with '/' between levels: "Maps/Level1.upk".
KString relativePackagePath(const WalkedPackage& package);

#endif
