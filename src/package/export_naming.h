// The names an export's file may have in an unpacked directory: its natural name (the
// export path, widened byte for byte) and its fallback name ".<n>\<n><extension>". Both the
// unpack and the repack name files through here, so they always agree.
#ifndef KESTRUNE_EXPORT_NAMING_H
#define KESTRUNE_EXPORT_NAMING_H

#include "package/object_path.h"
#include "platform/platform.h"

constexpr size_t kFileNameRoom = 260;

struct ExportName {
    kchar natural[kExportPathRoom];   // the export path widened byte for byte (cut when
                                      // unusable)
    size_t naturalLength;
    bool naturalUsable;      // exportPath gave a whole path and the path is safe
    kchar fallbackDirectory[16];   // ".<n>"
    kchar fallback[kFileNameRoom];  // ".<n>\<n><extension>"
};

// Names export number n (1-based). Always fills every field.
void nameExport(const UpkInfo* info, uint32_t n, ExportName* out);
// The number n of a directory name ".<n>" as the fallback names write it (decimal, no sign,
// no leading zero), when 1 <= n <= largest; 0 for any other name.
uint32_t fallbackDirectoryNumber(const kchar* name, uint32_t largest);
// A path text is safe when every component (split at '\' and '/') is non-empty, not made
// only of '.' and spaces, does not end with '.' or a space, holds no ':' and no byte below
// 0x20, and is no reserved device name before its first '.' (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, any case).
bool isSafePathText(const char* pathText);

#endif
