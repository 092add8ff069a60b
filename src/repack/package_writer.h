// Laying out and writing a package, for the repack and the patch alike. The steps are kept
// apart so that every export's new size and offset is known before the first byte leaves:
//   1. find and measure each export's source (the caller: a file, or a range of the
//      original package) and place it with placeExport, back to back from exportDataStart;
//   2. writePackageStart: the bytes up to the export data, the header with the new sizes
//      and offsets over them;
//   3. writeExports: every export's bytes in table order.
// Everything goes through one BlockWriter strictly in order, so its PackageOutput may be a
// file or a stream that compresses on the way.
#ifndef KESTRUNE_PACKAGE_WRITER_H
#define KESTRUNE_PACKAGE_WRITER_H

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

// Where the export data begin: export 0's stored offset, or the end of the header when
// that offset lies inside it (or when there are no exports).
uint64_t exportDataStart(const UpkInfo* info);
// Whether the export data would start within what the header image holds: the `kept` bytes
// of the package or its info file that the header is written over, or the header itself.
// An unpacked tree keeps exactly the bytes up to its first export; a start past both would
// make the writer fill zeros up to an offset that nothing but the table gives (2 GiB from a
// few bytes of input). The tool's writers refuse such a start; UPKrepack keeps its layout.
bool dataStartWithinHeader(const UpkInfo* info, uint64_t kept);
// Gives export `index` `size` bytes at *next and moves *next behind them. False, with
// nothing changed, when they would pass kPackageLimit.
bool placeExport(UpkInfo* info, uint32_t index, uint64_t size, uint64_t* next);

// The bytes up to dataStart: the first `kept` bytes of `under` (read from its start; at most
// dataStart), zeros behind them, and the header written over them (the summary and tables of
// `info`, whose layout words take the placed sizes and offsets). kBlockDone, kBlockShortRead
// when `under` gives fewer, or kBlockWriteFailed (also when memory cannot be had).
int writePackageStart(BlockWriter* writer, UpkInfo* info, FILE* under, uint64_t kept,
                      uint64_t dataStart);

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
};

constexpr int kExportOpenFailed = -3;

// Appends export `index`'s file whole through files->open (held whole and given to
// files->loaded when that is set): kBlockDone, kExportOpenFailed, or appendFromFile's failure
// (kBlockWriteFailed also when the memory to hold it cannot be had).
int copyExportFile(BlockWriter* writer, const UpkInfo* info, const ExportFiles* files,
                   uint32_t index);

// Copies each export's serialSize bytes in table order. kBlockDone; or kExportOpenFailed,
// kBlockShortRead or kBlockWriteFailed with *failed set to the export's index.
int writeExports(BlockWriter* writer, const UpkInfo* info, const ExportPlan* plan,
                 const ExportFiles* files, uint32_t* failed);

#endif
