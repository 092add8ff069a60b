// The tree patch: every mod folder of a mod tree applied to the package at the same
// relative path of a game folder (api/mod_patch.h), in the order of those paths
// (text/name_order.h), each written in place (the old one kept as "<package>.bak") or to the
// same relative path below an output folder, whose levels are made as needed.
//
// The walk of the mod tree: a folder whose counterpart in the game folder is a folder is
// searched further (64 levels at most); one whose counterpart is a file is that package's
// mod folder; one with no counterpart is a mod folder without its package (an entry with
// KESTRUNE_E_INPUT, nothing written). Files directly in a folder that is searched further
// are no mod folder's and are left alone. Every relative path comes from the names of
// folders listed, never from a file's content. A link (or junction) in the mod tree is not
// followed, and a package is not written through a level of the output folder, or (in
// place) of the game folder, that is a link, since a link may lead outside them: such a mod
// folder is an entry with KESTRUNE_E_OUTPUT and nothing is written for it.
#ifndef KESTRUNE_GAME_TREE_PATCH_H
#define KESTRUNE_GAME_TREE_PATCH_H

#include <cstdint>
#include <string>

#include "api/patch_record.h"
#include "text/text_format.h"

struct TreePatchRequest {
    KString gameFolder;
    KString modTree;
    std::string gameLabel;        // the folders as the caller gave them, for messages
    std::string modLabel;
    bool toOutput = false;
    KString outputFolder;
    std::string outputLabel;
    bool keepOffsets = false;
    uint32_t threads = 1;         // 1: on the calling thread alone
};

// What one mod folder gave, valid while it is handed on.
struct TreeEntry {
    std::string relativePath;     // UTF-8, '/' between levels
    std::string package;          // the game folder as given joined with it
    std::string output;           // the package written; empty when none was
    int status = 0;               // KESTRUNE_OK, or why nothing was written
    bool patched = false;         // the patch ran: `result` is filled
    kestrune_patch_result result; // as kestrune_patch fills it, its texts in `store`
    PatchRecordStore store;
    std::string error;            // a failure: "<path>: <why>"
};

struct TreePatchCounts {
    size_t patched = 0, failed = 0;
};

// Hands an entry on, in order, on the calling thread: true to go on, false to stop.
typedef bool (*TreeEntrySink)(void* context, const TreeEntry& entry);

// KESTRUNE_OK when every mod folder was applied or reported as failed; KESTRUNE_E_OPEN for
// a game folder or mod tree that cannot be read (before any entry); KESTRUNE_E_CANCELLED
// for a stop: the packages whose entries were handed on stay written (so may ones that other
// threads had already put in place, each whole), and no patch under way when the stop is
// seen is moved into place. `message` says why.
int patchTree(const TreePatchRequest& request, TreeEntrySink sink, void* context,
              TreePatchCounts* counts, std::string* message);

#endif
