// kestrune_patch's work: a package of any kind (a compressed one through its expansion in a
// private temporary directory, removed again before the call returns) patched with a mod
// folder by patch/package_patch.h, the files looked up under the names an unpack beside the
// package gives (api/patch_names.h).
#ifndef KESTRUNE_API_MOD_PATCH_H
#define KESTRUNE_API_MOD_PATCH_H

#include <string>

#include "kestrune/writer.h"
#include "patch/package_patch.h"

// `options` with every field set; outputUtf8 may be null (the package itself). KESTRUNE_OK,
// or a status with `message`; *result and *expanded are filled either way.
int patchWithModFolder(const char* packageUtf8, const char* modUtf8, const char* outputUtf8,
                       const kestrune_patch_options& options, PatchResult* result,
                       bool* expanded, std::string* message);

#endif
