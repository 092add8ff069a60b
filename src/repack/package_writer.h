// Laying out and writing a package, for the repack and the patch alike. The steps are kept
// apart so that every export's new size and offset is known before the first byte leaves:
//   1. find and measure each export's source (the caller: a file, or a range of the
//      original package) and place it with placeExport, back to back from exportDataStart;
//   2. writePackageStart: the bytes up to the export data, the header with the new sizes
//      and offsets over them;
//   3. writeExports: every export's bytes in table order (export_copy.h has how it reaches
//      their sources, export_read_ahead.h the readers that run ahead of it).
// Everything goes through one BlockWriter strictly in order, so its PackageOutput may be a
// file or a stream that compresses on the way.
#ifndef KESTRUNE_PACKAGE_WRITER_H
#define KESTRUNE_PACKAGE_WRITER_H

#include <cstdint>
#include <cstdio>

#include "package/upk_info.h"
#include "repack/block_writer.h"
#include "repack/export_copy.h"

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

// Copies each export's serialSize bytes in table order. kBlockDone; or kExportOpenFailed,
// kBlockShortRead or kBlockWriteFailed with *failed set to the export's index.
int writeExports(BlockWriter* writer, const UpkInfo* info, const ExportPlan* plan,
                 const ExportFiles* files, uint32_t* failed);

#endif
