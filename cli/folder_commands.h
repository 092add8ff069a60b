// The folder forms of diff and patch: `diff OLD NEW` on two folders (folder_diff_command.cpp)
// and `patch -r GAMEDIR MODROOT` (tree_patch_command.cpp), printing what the library's
// kestrune_diff_folders and kestrune_patch_tree (kestrune/game.h) hand on.
#ifndef KESTRUNE_CLI_FOLDER_COMMANDS_H
#define KESTRUNE_CLI_FOLDER_COMMANDS_H

#include "cli/arguments.h"

// Whether the path names a folder.
bool isFolderPath(const KString& path);

// OLD and NEW absolute, both folders. Exit status 0 when every package is the same, 1 when
// one differs, was added or removed, 2 on trouble (a package that could not be compared
// too).
int runFolderDiff(const Arguments& args, const KString& oldPath, const KString& newPath);

// Exit status 0 when every mod folder was applied, 1 otherwise.
int runTreePatch(const Arguments& args);

#endif
