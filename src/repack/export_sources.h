// Where the files of an unpacked directory lie: the package info file, whatever the letter
// case of its name, and each export's file under its fallback name ".<n>\<n><ext>" or its
// natural name. The directory is listed once; a fallback name is looked for only where its
// ".<n>" directory exists, and a natural name only when it is usable (whole and safe).
#ifndef KESTRUNE_EXPORT_SOURCES_H
#define KESTRUNE_EXPORT_SOURCES_H

#include <cstddef>
#include <cstdint>

#include "package/export_naming.h"
#include "platform/platform.h"

constexpr size_t kInfoNameRoom = 12;   // ".UPKpkginfo" and its terminator
// An export's name joined below a base directory (SourceListing::base).
constexpr size_t kJoinedPathRoom = 4096;

struct SourceListing {
    bool listed = false;          // false: nothing is known, every fallback name is tried
    bool infoFound = false;
    kchar infoName[kInfoNameRoom] = {};   // the entry found, else ".UPKpkgInfo"
    uint32_t* fallbackNumbers = nullptr;  // n of every ".<n>" directory seen
    size_t fallbackCount = 0;
    size_t fallbackRoom = 0;
    uint8_t* fallbackPresent = nullptr;   // by export number, after markFallbackDirectories
    uint32_t presentCount = 0;
    // Where the names are looked up: null, the current directory; else this directory, the
    // names joined to it with '\\' (which the library reads as a separator everywhere).
    const kchar* base = nullptr;

    SourceListing() = default;
    SourceListing(const SourceListing&) = delete;
    SourceListing& operator=(const SourceListing&) = delete;
    ~SourceListing();
};

// Lists `directory` once. 0, or -1 when it cannot be listed (the listing then knows
// nothing: infoName is ".UPKpkgInfo" and every fallback name will be tried).
int listSourceDirectory(const kchar* directory, SourceListing* listing);
// Indexes the ".<n>" directories seen by export number 1..exportCount. 0, or -1 when the
// index cannot be had (the listing then knows nothing).
int markFallbackDirectories(SourceListing* listing, uint32_t exportCount);
// The directory can no longer be trusted to be the one listed: try every fallback name.
void forgetListing(SourceListing* listing);
void releaseSourceListing(SourceListing* listing);

// `relative` below `base` ("base\\relative"), or `relative` itself when base is null, in
// `room` units. False when it does not fit.
bool pathBelow(const kchar* base, const kchar* relative, kchar* out, size_t room);

// Where an export's bytes come from: nowhere yet, its file under the fallback or the natural
// name, or its range of the original package (a patch's unchanged exports).
enum ExportSource : uint8_t { kSourceMissing, kSourceFallback, kSourceNatural, kSourcePackage };

// Finds the file of export number n by the names in `name`, relative to the listing's base
// (the current directory when it has none): the fallback name first (where its directory may exist), then the natural name
// (when usable). A directory is no export file. Sets *size on success.
ExportSource findExportFile(const SourceListing* listing, const ExportName* name, uint32_t n,
                            uint64_t* size);

#endif
