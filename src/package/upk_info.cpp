// Ownership of the package record: releaseUpkInfo frees every buffer and table and marks
// them absent, leaving counts and sizes as they were, so a second release does nothing.
#include "package/upk_info.h"

#include <cstdint>
#include <cstdlib>

UpkInfo::~UpkInfo() { releaseUpkInfo(this); }

namespace {

// Tells whether an entry's extra words lie inside the shared pool or are a block of their own.
// Addresses are compared as integers because ordering pointers into unrelated blocks is
// unspecified.
bool inPool(const UpkInfo* info, const uint32_t* words) {
    if (!info->extraWordPool) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(words);
    const uintptr_t start = reinterpret_cast<uintptr_t>(info->extraWordPool);
    // The first test keeps the subtraction from wrapping. A pool of 10 words accepts byte offsets
    // 0 to 39; 40 is already outside.
    return p >= start && p - start < info->extraWordPoolWords * sizeof(uint32_t);
}

}  // namespace

void releaseExportTable(UpkInfo* info) {
    if (!info) return;
    if (info->exportTable) {
        // exportCount must still match the table here, since it bounds the walk.
        for (uint32_t i = 0; i < info->exportCount; ++i) {
            ExportEntry& e = info->exportTable[i];
            // Freeing a pointer into the pool would corrupt the heap, so only separate blocks are
            // freed one by one.
            if (e.extraWords && !inPool(info, e.extraWords)) std::free(e.extraWords);
            e.extraWords = nullptr;
        }
        std::free(info->exportTable);
    }
    // The pool goes after the loop because inPool needs its start and size for each entry.
    std::free(info->extraWordPool);
    info->exportTable = nullptr;
    info->extraWordPool = nullptr;
    info->extraWordPoolWords = 0;
}

void releaseUpkInfo(UpkInfo* info) {
    if (!info) return;
    releaseExportTable(info);
    std::free(info->folderName);
    std::free(info->middleBytes);
    std::free(info->tailBytes);
    std::free(info->chunkTable);
    std::free(info->nameTable);
    std::free(info->nameTexts);
    std::free(info->importTable);
    info->folderName = nullptr;
    info->middleBytes = nullptr;
    info->tailBytes = nullptr;
    info->chunkTable = nullptr;
    info->nameTable = nullptr;
    info->nameTexts = nullptr;
    info->importTable = nullptr;
}
