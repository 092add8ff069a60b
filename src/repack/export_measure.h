// Finding and measuring every export's file of an unpacked directory on a pool of threads:
// each thread takes batches of exports in turn, names them and looks their files up as
// findExportFile does (export_sources.h). The caller then walks the results in table order,
// so the first export without a file and the layout are what measuring one by one finds;
// only the time differs (the file-status queries of 20,000 exports are most of a repack's
// first pass).
#ifndef KESTRUNE_EXPORT_MEASURE_H
#define KESTRUNE_EXPORT_MEASURE_H

#include <cstdint>

#include "package/export_naming.h"
#include "package/upk_info.h"
#include "repack/export_sources.h"

// For every export i (from 0): sources[i] and, when found, sizes[i]. `names` gives each
// thread room to name in (`threads` of them), relative to the current directory, which
// stays as it is. 0, or -1 when no thread could be started (nothing was looked up).
int measureExportFilesTogether(const UpkInfo* info, const SourceListing* listing,
                               uint32_t threads, ExportName* names, ExportSource* sources,
                               uint64_t* sizes);

#endif
