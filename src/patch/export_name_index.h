// Finding exports by the last level of their natural name without naming them all. A
// natural name is the export's outers as directories, then "Name[_<number - 1>].Class"
// (object_path.h). Where no text of the name table holds '.', '/' or '\', that last level is
// made of the export's own name, name number and class alone, with exactly one '.', and no
// directory level of any natural name holds a '.'. Then the last level decides which file of
// a folder can bear an export's natural name, and which other exports' natural names can
// equal it: only exports with that name, number and class need naming and comparing.
//
// The index keys every export by those three, the texts folded as the unpack folds letters
// when it looks for clashes (ASCII and the Latin-1 letters), so that a last level gives every
// export whose natural name could end in it under any of the comparisons used (exact, or
// letter case aside), and perhaps a few more: callers name the exports found and compare.
#ifndef KESTRUNE_EXPORT_NAME_INDEX_H
#define KESTRUNE_EXPORT_NAME_INDEX_H

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/text_format.h"
#include "package/upk_info.h"

struct ExportNameIndex {
    const UpkInfo* info = nullptr;
    std::vector<std::pair<uint64_t, uint32_t>> exports;   // (key, export index), sorted
};

// False, with the index empty, when a text of the name table holds '.', '/' or '\' (the last
// level then says too little).
bool buildExportNameIndex(const UpkInfo* info, ExportNameIndex* index);
// Appends every export (index from 0) whose natural name may end in the level `leaf` of
// `length` characters; each appears once per call, ascending. With `seen`, the exports of a
// key already in it are left out (they were given before) and the keys used are added, so
// that many files of one last level, in any letter case, cost one look.
void findExportsByLeaf(const ExportNameIndex& index, const kchar* leaf, size_t length,
                       std::vector<uint32_t>* out,
                       std::unordered_set<uint64_t>* seen = nullptr);

#endif
