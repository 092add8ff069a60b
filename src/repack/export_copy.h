// Reaching the bytes of one export while a package is written: where each export's bytes
// come from (a file, or a range of the original package) and the copy of one export's file
// through the writer. Shared by the writer's one-by-one copy (package_writer.h) and the
// readers that run ahead of it (export_read_ahead.h).
#ifndef KESTRUNE_EXPORT_COPY_H
#define KESTRUNE_EXPORT_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "package/upk_info.h"
#include "repack/block_writer.h"
#include "repack/export_sources.h"

// Sizes and offsets in the package are 32-bit, and positions signed: a written package
// must stay within 2^31 - 1 bytes.
constexpr uint64_t kPackageLimit = 0x7FFFFFFF;

// One export's source, found in step 1.
struct ExportPlan {
    ExportSource source;   // never kSourceMissing once found
    uint32_t from;         // kSourcePackage: where its bytes lie in the original package
};

// How step 3 reaches the sources. open(context, index) opens export `index`'s file ("rb";
// the writer closes it), or gives null when it cannot be opened. `package` is the original
// package, read for the kSourcePackage exports (which must lie inside it).
// Where every export comes from a file and `threads` > 1, the files are read ahead of the
// writer by that many readers: name(context, index, worker, path, note, room) then names
// export `index`'s file on reader `worker` (0 to threads - 1; the texts of `room` units: the
// path to open and a note of the caller's own; false when they do not fit, and the writer
// opens that file itself), and opened(context, index, path, note) tells the caller, in
// table order, that the file was opened and its bytes come next (as open does when it
// succeeds).
struct ExportFiles {
    FILE* (*open)(void* context, uint32_t index);
    void* context;
    FILE* package;
    bool (*name)(void* context, uint32_t index, uint32_t worker, kchar* path, kchar* note,
                 size_t room) = nullptr;
    void (*opened)(void* context, uint32_t index, const kchar* path, const kchar* note) = nullptr;
    uint32_t threads = 1;
    // When set, every export's bytes are held whole before they leave and given to
    // loaded(loadedContext, index, bytes, size), which may change them in place (the bulk
    // data offsets follow their payloads this way). With the readers ahead it runs on the
    // reader that read the file, otherwise on the writer's thread.
    void (*loaded)(void* context, uint32_t index, uint8_t* bytes, size_t size) = nullptr;
    void* loadedContext = nullptr;
    // When set, the bytes of an export not taken from the package may be held in memory:
    // held(context, index, &size) gives them (exactly the export's serialSize), or null when
    // the export's bytes come from its file through open.
    const uint8_t* (*held)(void* context, uint32_t index, size_t* size) = nullptr;
};

constexpr int kExportOpenFailed = -3;

// Appends export `index`'s bytes held in memory (files->held), or its file whole through
// files->open (held whole and given to files->loaded when that is set): kBlockDone,
// kExportOpenFailed, kBlockShortRead when held bytes are not of the export's size, or
// appendFromFile's failure (kBlockWriteFailed also when the memory to hold it cannot be had).
int copyExportFile(BlockWriter* writer, const UpkInfo* info, const ExportFiles* files,
                   uint32_t index);

// Makes room for `bytes` more between writes, so that they are held whole: what is gathered
// goes first when they do not fit behind it, and the buffer grows for a piece larger than
// itself. kBlockDone or kBlockWriteFailed.
int roomForWhole(BlockWriter* writer, uint64_t bytes);

#endif
