// The search of one package for find: its summary and tables read (KESTRUNE_OPEN_TABLES),
// then each export's (or, for the users of an object, each import's) object path matched
// against the pattern, and its class against --class. Paths are built as the package's own
// bytes in a buffer the result keeps from package to package; only a match is turned into
// UTF-8 and kept, so a package with no match allocates nothing per object. No export texts
// of the handle and no naming plan are made: find needs the paths, classes and sizes alone.
#ifndef KESTRUNE_GAME_PACKAGE_FIND_H
#define KESTRUNE_GAME_PACKAGE_FIND_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/object_pattern.h"

struct FindRequest {
    ObjectPattern pattern;
    bool byClass = false;             // only objects of this class:
    std::vector<uint32_t> className;  // its characters, letter case ignored
    bool imports = false;             // the import records instead of the exports
};

// One match; its texts (UTF-8, each zero-terminated) lie in PackageFindResult::texts.
struct FoundObject {
    uint32_t number;        // from 1
    size_t classAt;         // offsets into texts
    size_t pathAt;
    uint64_t serialSize;    // an export's; 0 for an import
};

struct PackageFindResult {
    int status = 0;                   // KESTRUNE_OK, or why the package was not searched:
    std::string why;                  // the tool's words, without the package's name
    std::vector<FoundObject> found;   // in table order
    std::string texts;
    // Scratch room, kept from package to package.
    std::string path;
    std::vector<int32_t> chain;
};

// Searches the package at `pathUtf8`; the result is cleared first (its room kept).
void findInPackage(const char* pathUtf8, const FindRequest& request, PackageFindResult* result);

#endif
