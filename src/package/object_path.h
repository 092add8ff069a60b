// Relative path of an export: outer names as directories (nearest last), then name, number
// suffix, "." and class name, separated by backslashes. 8-bit texts of the package's bytes.
#ifndef KESTRUNE_OBJECT_PATH_H
#define KESTRUNE_OBJECT_PATH_H

#include <cstddef>

#include "package/upk_info.h"

constexpr size_t kPrefixRoom = 512;
constexpr size_t kLeafRoom = 255;
constexpr size_t kExportPathRoom = 1040;

// "Class" for 0, the name of the designated export or import, "(null)" for a reference out
// of range; null when the designated entry's name index is outside the name table.
const char* classNameText(const UpkInfo* info, int32_t classRef);
// Fills the zero-filled 512-byte prefix. 0, or -1 when the chain is broken (a negative
// reference, one above exportCount, a loop) or the prefix would pass 511 characters; the
// buffer then holds what was built, terminated.
int outerPathPrefix(const UpkInfo* info, uint32_t index, char* prefix);
// 0 when out holds the export's whole path; -1 when the export has no usable natural path
// (broken chain, or prefix, file-name part or whole path too long): out then holds a
// terminated text cut to fit, for messages only. Nothing is written for an index outside
// the table (result 0, as for any caller that never passes one).
int exportPath(const UpkInfo* info, uint32_t index, char* out, size_t size);

#endif
