// The three detail logs of an unpack: plain 8-bit text listings of the name, import and
// export tables, one line per entry, written into the current directory (or into the
// directory given).
#ifndef KESTRUNE_DETAIL_LOGS_H
#define KESTRUNE_DETAIL_LOGS_H

#include "interface/run_log.h"
#include "package/upk_info.h"

// Each writes its file ("NameTable.Log", "ImportTable.Log", "ExportTable.Log") in text mode.
// A file that cannot be opened is reported on the run log and the unpack goes on.
void writeNameTableLog(const UpkInfo* info, RunLog* log, const kchar* directory = nullptr);
void writeImportTableLog(const UpkInfo* info, RunLog* log, const kchar* directory = nullptr);
void writeExportTableLog(const UpkInfo* info, RunLog* log, const kchar* directory = nullptr);

#endif
