// Writing a mod folder: the chosen exports of a package, each as a file under the name an
// unpack gives it, and, when asked, the package info file (the bytes an unpack keeps, with
// the header over them). The folder is made when missing and must be empty: a mod holds
// nothing but what it changes.
#ifndef KESTRUNE_MOD_EXTRACT_H
#define KESTRUNE_MOD_EXTRACT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "text/text_format.h"
#include "package/upk_info.h"

struct ExtractItem {
    uint32_t index;   // export index, from 0
    KString file;     // relative, '\\' between levels, as an unpack names it
};

// Asked after each file written, with how many are written; true stops the extraction.
using ExtractStop = bool (*)(void* context, size_t written);

// 0, or -1 with `error` set, or 1 when `stop` said to stop (what was written stays: the
// caller writes into a staging folder and removes it). Names with an empty, "." or ".."
// level, or a ':' are refused (the unpack never gives them).
int extractMod(UpkInfo* info, FILE* package, const KString& directory,
               const std::vector<ExtractItem>& items, bool withInfo, KString* error,
               ExtractStop stop = nullptr, void* stopContext = nullptr);

#endif
