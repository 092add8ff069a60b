// An export's object path as the package API shows it (kestrune_export's object_path): the
// names of its outer chain, outermost first, then its own with its number, joined by '.'
// ("Outer.Name_2"), in UTF-8 (the package's names read as Latin-1). The diff's records name
// exports with it; the handle makes the same text for itself, into its own text blocks.
#ifndef KESTRUNE_API_OBJECT_PATH_TEXT_H
#define KESTRUNE_API_OBJECT_PATH_TEXT_H

#include <cstdint>
#include <string>

#include "package/upk_info.h"

// Name `index` of the name table, or "(null)" when there is none.
std::string nameUtf8Text(const UpkInfo* info, int32_t index);

// Export `index` (from 0, inside the loaded table). An outer that is an import ends the
// chain with that import's name; a chain that leaves the tables or loops stops where it does.
std::string exportObjectPath(const UpkInfo* info, uint32_t index);

#endif
