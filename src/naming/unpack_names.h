// The file every export would get from an unpack into an empty destination directory, by
// the unpack's own rules: the natural name (the export path) unless it is unusable, would
// reach 260 characters with the destination, repeats (letter case aside) a name written
// before, needs a directory where an earlier export's file lies, or lies where an earlier
// export made a directory; then the fallback name ".<n>\<n><extension>".
#ifndef KESTRUNE_NAMING_UNPACK_NAMES_H
#define KESTRUNE_NAMING_UNPACK_NAMES_H

#include <cstddef>
#include <vector>

#include "text/text_format.h"
#include "package/upk_info.h"
#include "patch/export_name_index.h"

struct PlannedName {
    KString file;             // relative to the destination, '\\' between levels
    KString natural;          // the natural name, whichever was taken
    bool fallback = false;
    const char* reason = "";  // why the fallback was taken
    KString fallbackName;     // the fallback name, whichever was taken
    bool naturalUsable = false;   // the natural name is whole and safe
};

// Plans the names of all exports, in table order, for a destination of
// `destinationLength` characters.
void planExportNames(const UpkInfo* info, size_t destinationLength,
                     std::vector<PlannedName>* out);

// The same names for the exports in `wanted` alone (indices from 0, ascending, each once),
// one entry each in that order, with `index` built over the same tables. Where the index
// could be built, no directory level bears a '.' and every natural file name does, so an
// export takes its fallback name for its own name or for an earlier export's file of the same
// name, letter case aside; the index gives the only exports that can have that name.
void planSomeExportNames(const UpkInfo* info, size_t destinationLength,
                         const ExportNameIndex& index, const std::vector<uint32_t>& wanted,
                         std::vector<PlannedName>* out);

#endif
