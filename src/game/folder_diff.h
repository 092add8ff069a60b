// The folder diff: the packages of two folders (game/package_walk.h) matched by their
// relative paths, in the order of those paths (text/name_order.h). A pair of files equal
// byte for byte is the same without being parsed; only a pair that differs goes through the
// package diff (api/diff_operation.h), and with an extract folder that diff writes the
// package's mod folder at its relative path ("<extract>/Maps/Level1.upk/").
//
// The extract is built whole in a staging folder beside the extract folder and moved into
// place once every pair is done: a stop, or a mod folder that cannot be written, leaves
// nothing. A pair that cannot be compared (a side unreadable or damaged) is reported as
// failed and has no mod folder; the others' are still put in place. Added and removed
// packages are reported only: a mod folder patches a package, it can neither make one nor
// take one away.
#ifndef KESTRUNE_GAME_FOLDER_DIFF_H
#define KESTRUNE_GAME_FOLDER_DIFF_H

#include <cstdint>
#include <string>

#include "api/diff_result.h"
#include "text/text_format.h"

enum FolderPackageState {
    kFolderSame = 0,      // the values of KESTRUNE_PACKAGE_*
    kFolderChanged = 1,
    kFolderAdded = 2,
    kFolderRemoved = 3,
    kFolderFailed = 4
};

struct FolderDiffRequest {
    KString oldFolder;
    KString newFolder;
    std::string oldLabel;         // the folders as the caller gave them, for messages
    std::string newLabel;
    bool recursive = false;
    bool extract = false;
    KString extractDirectory;
    std::string extractLabel;
    uint32_t threads = 1;         // 1: on the calling thread alone
};

// What one package gave, valid while it is handed on.
struct FolderPair {
    std::string relativePath;     // UTF-8, '/' between levels
    int state = kFolderSame;
    kestrune_diff_result diff;    // changed: the package diff's result
    uint32_t changedExports = 0;
    std::string modFolder;        // changed, with an extract: where its mod folder will be
    int errorStatus = 0;          // failed: the kestrune_status, with `error`
    std::string error;            // failed: "<path>: <why>"
};

struct FolderDiffCounts {
    size_t same = 0, changed = 0, added = 0, removed = 0, failed = 0;
};

// Hands a pair on, in order, on the calling thread: true to go on, false to stop.
typedef bool (*FolderPairSink)(void* context, const FolderPair& pair);

// KESTRUNE_OK when every pair was handed on (the extract, when asked, then in place);
// KESTRUNE_E_OPEN for a folder that cannot be read and KESTRUNE_E_OUTPUT for an extract
// folder that cannot be made or is not empty, both before any pair; KESTRUNE_E_OUTPUT for a
// mod folder that cannot be written and KESTRUNE_E_CANCELLED for a stop, after which nothing
// of the extract remains. `message` says why: "<path as given>: <why>".
int diffFolders(const FolderDiffRequest& request, FolderPairSink sink, void* context,
                FolderDiffCounts* counts, std::string* message);

#endif
