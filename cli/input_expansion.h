// The inputs of a command as the user gave them, turned into the files and directories to
// run on. Patterns ('*' any run of characters, '?' one character, letter case ignored) are
// expanded by the tool itself where the shell leaves them (Windows); matches come sorted by
// name, letter case ignored. A folder stands for every package directly in it, or with -r
// every one below it; a package is known by its content, and other files are skipped and
// counted. For repack, -r finds every unpacked package (a directory with a .UPKpkginfo).
// Results keep a stable order: the arguments' order, each folder's entries by name.
#ifndef KESTRUNE_INPUT_EXPANSION_H
#define KESTRUNE_INPUT_EXPANSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "text/name_order.h"   // nameBefore: the order results are given in
#include "text/text_format.h"

enum class InputSearch { kPackages, kUnpackedDirectories };

struct ExpandedInput {
    KString path;          // the file or directory, the argument joined with what was found
    std::string label;     // the same for messages (UTF-8)
    KString subdirectory;  // the levels between the folder given and the item's own folder
                           // (native separators; empty for an item given or matched itself)
    bool inFolder = false; // found by searching a folder given
    std::string error;     // set: the argument gave nothing to run on, and why
};

struct InputList {
    std::vector<ExpandedInput> items;
    uint64_t skipped = 0;  // files in the folders searched that are not packages
    uint64_t searchedFolders = 0;
};

struct ExpansionOptions {
    InputSearch search = InputSearch::kPackages;
    bool recursive = false;
    unsigned probeThreads = 1;   // threads telling a folder's files apart (0: one per processor)
#ifdef _WIN32
    bool expandPatterns = true;
#else
    bool expandPatterns = false;   // the shell has done it
#endif
};

void expandInputs(const std::vector<KString>& args, const ExpansionOptions& options,
                  InputList* out);

bool hasPattern(const KString& text);
// Whether `name` matches `pattern` as a whole, letter case ignored (ASCII and Latin-1).
bool matchesPattern(const KString& name, const KString& pattern);

#endif
