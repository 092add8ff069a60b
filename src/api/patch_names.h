// The names an unpack beside a package gives its exports, as the patch looks a mod folder's
// files up by them (patch/package_patch.h's UnpackedNames and SomeUnpackedNames). The unpack
// derives its destination from the package's path, and the destination's length decides
// which names are too long: the context of both is the package's path (a const KString*),
// the package as the caller named it, not an expanded copy of it.
#ifndef KESTRUNE_API_PATCH_NAMES_H
#define KESTRUNE_API_PATCH_NAMES_H

#include <vector>

#include "patch/package_patch.h"

void unpackedNamesBeside(const UpkInfo* info, void* packagePath, std::vector<UnpackedName>* names);
void someUnpackedNamesBeside(const UpkInfo* info, const ExportNameIndex& index,
                             const std::vector<uint32_t>& wanted, void* packagePath,
                             std::vector<UnpackedName>* names);

#endif
