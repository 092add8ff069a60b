// A patch: a new package made of an uncompressed package and a mod folder. Each export for
// which the folder holds a file (looked up as the repack looks up files, under the names
// the package's tables give, or the folder's own package info file's when it has one) takes
// that file's bytes; every other export keeps its bytes from the package. The result is the
// package that unpacking, copying the folder over the unpacked tree and repacking would give,
// written by the repack's own writer (repack/package_writer.h) without the tree: a name the
// folder does not hold is looked up among the names the unpack would have written, and the
// export that would have been written there gives its bytes.
//
// Nothing is written when a file of the folder matches no export (a typo must not ship a
// package silently left as it was). The output is written under a temporary name beside it
// and moved into place only when complete; the file it replaces becomes the backup, unless
// a backup exists already.
#ifndef KESTRUNE_PACKAGE_PATCH_H
#define KESTRUNE_PACKAGE_PATCH_H

#include <cstdint>
#include <vector>

#include "text/text_format.h"

#include "package/upk_info.h"
#include "patch/export_name_index.h"
#include "repack/bulk_data_pass.h"

// An export's names in an unpacked tree (relative, '\\' between levels): the file the
// unpack writes, and the two names a repack looks for (export_naming.h).
struct UnpackedName {
    KString file;
    KString natural;      // used only when naturalUsable
    KString fallback;
    bool naturalUsable = false;
};

// Gives the names of every export of the package, by export index, as an unpack of it
// writes them.
typedef void (*UnpackedNames)(const UpkInfo* info, void* context,
                              std::vector<UnpackedName>* names);
// The same names for the exports in `wanted` alone (indices from 0, ascending), one entry each
// in that order; `index` is built over the same tables.
typedef void (*SomeUnpackedNames)(const UpkInfo* info, const ExportNameIndex& index,
                                  const std::vector<uint32_t>& wanted, void* context,
                                  std::vector<UnpackedName>* names);

struct PatchRequest {
    KString package;      // an uncompressed package (read only)
    KString modDirectory;
    KString output;       // may be the package itself
    KString backup;       // where the file at `output` goes (an existing one stays)
    UnpackedNames unpackedNames = nullptr;
    // When set, and the package's own tables name the exports, only the exports that a file
    // of the folder may belong to are named, where the tables allow (export_name_index.h).
    SomeUnpackedNames someUnpackedNames = nullptr;
    void* namesContext = nullptr;   // for both
    // Export bytes verbatim; otherwise the bulk data offsets follow their payloads.
    bool keepOffsets = false;
    // Asked once the new package is written, before it is moved into place: true (Ctrl-C)
    // removes it and fails the patch ("interrupted"), so the output stays as it was.
    bool (*cancelled)() = nullptr;
};

struct PatchResult {
    KString error;                   // why nothing was written; empty on success
    std::vector<KString> strayFiles;  // the folder's files that match no export
    uint32_t exportCount = 0;
    uint32_t replaced = 0;           // exports taken from the folder's files
    std::vector<uint32_t> takenExports;   // their indices, from 0
    std::vector<KString> takenFiles;      // and their files, relative to the folder
    uint64_t size = 0;               // of the new package
    bool tablesFromMod = false;      // the folder's package info file gave the tables
    bool backedUp = false;           // the old output is now the backup
    BulkDataSummary bulk;            // what moved (nothing with keepOffsets)
};

// 0 when the new package is in place; -1 with result->error set (and strayFiles when that
// is the reason) when nothing was written.
int patchPackage(const PatchRequest& request, PatchResult* result);

#endif
