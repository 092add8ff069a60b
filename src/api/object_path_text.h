// Object paths as the package API shows them (kestrune_export's object_path, kestrune_match's):
// the names of an object's outer chain, outermost first, then its own with its number,
// joined by '.' ("Outer.Name_2"), in UTF-8 (the package's names read as Latin-1). The diff's
// records name exports with them; find matches them as the package's own 8-bit bytes, built
// by the same code into a buffer it keeps, and turns only the matches into UTF-8. The handle
// makes the same text for itself, into its own text blocks.
#ifndef KESTRUNE_API_OBJECT_PATH_TEXT_H
#define KESTRUNE_API_OBJECT_PATH_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "package/upk_info.h"

// Name `index` of the name table, or "(null)" when there is none.
std::string nameUtf8Text(const UpkInfo* info, int32_t index);

// Export `index` (from 0, inside the loaded table). An outer that is an import ends the
// chain with that import's name; a chain that leaves the tables or loops stops where it does.
std::string exportObjectPath(const UpkInfo* info, uint32_t index);
// Import `index` (from 0, inside the loaded table): its outer chain (the imports it lies in,
// and an export where one is its outer), then its own name. A chain that leaves the tables
// or loops stops where it does.
std::string importObjectPath(const UpkInfo* info, uint32_t index);

// The same paths as the stored 8-bit bytes ("(null)" for a name outside the table), appended
// to `out`; `chain` is scratch room. Both keep their room from call to call, so that a
// caller going through a whole table allocates only while they grow. Return where the
// object's own name begins in `out` (the last component).
size_t appendExportPathBytes(const UpkInfo* info, uint32_t index, std::string* out,
                             std::vector<int32_t>* chain);
size_t appendImportPathBytes(const UpkInfo* info, uint32_t index, std::string* out,
                             std::vector<int32_t>* chain);

#endif
