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
#include "repack/block_writer.h"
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

// In place of a mod folder, one export's new bytes: held in memory (`bytes`, `size`), or the
// file at `path` when that is not empty.
struct PatchReplacement {
    uint32_t index = 0;               // from 0
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    KString path;
};

// The new package's bytes on their way to the temporary file: begin(context, tables, size,
// file, output) is called once every export is placed (the tables as they are written, the
// size of the whole) and may put its own output in front of the file (a compressor); end
// after the last byte, before the file is closed; committed once the file is in place (a
// size file beside it). Each gives 0, or -1 to fail the patch (committed: it has taken the
// package back out itself).
struct PatchOutputHooks {
    int (*begin)(void* context, const UpkInfo* tables, uint64_t size, FILE* file,
                 PackageOutput* output) = nullptr;
    int (*end)(void* context) = nullptr;
    int (*committed)(void* context) = nullptr;
    void* context = nullptr;
};

struct PatchRequest {
    KString package;      // an uncompressed package (read only)
    // When set, the package is read from this stream (borrowed: positioned freely, never
    // closed) in place of opening `package`.
    FILE* packageStream = nullptr;
    KString modDirectory;
    // When set, these exports are replaced and no mod folder is read (nor any name made).
    const std::vector<PatchReplacement>* replacements = nullptr;
    KString output;       // may be the package itself
    KString backup;       // where the file at `output` goes (an existing one stays; empty:
                          // the output is replaced)
    UnpackedNames unpackedNames = nullptr;
    // When set, and the package's own tables name the exports, only the exports that a file
    // of the folder may belong to are named, where the tables allow (export_name_index.h).
    SomeUnpackedNames someUnpackedNames = nullptr;
    void* namesContext = nullptr;   // for both
    // Export bytes verbatim; otherwise the bulk data offsets follow their payloads.
    bool keepOffsets = false;
    // Asked once the new package is written, before it is moved into place: true (Ctrl-C)
    // removes it and fails the patch ("interrupted"), so the output stays as it was.
    bool (*cancelled)(void* context) = nullptr;
    void* cancelContext = nullptr;
    PatchOutputHooks outputHooks;   // none: the bytes go straight to the file
};

// What kind of failure left nothing written.
enum PatchFailure {
    kPatchDone = 0,
    kPatchOpen,          // the package cannot be opened or read
    kPatchNotPackage,    // its tables cannot be read
    kPatchCompressed,    // it is compressed
    kPatchDamaged,       // its tables and data do not hold together
    kPatchInput,         // the mod folder or a replacement: unreadable, or files that match nothing
    kPatchTooLarge,      // the new package would pass 2 GB
    kPatchMemory,
    kPatchOutput,        // the new package cannot be written or moved into place
    kPatchCancelled,     // request.cancelled said stop
};

struct PatchResult {
    KString error;                   // why nothing was written; empty on success
    PatchFailure failure = kPatchDone;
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
