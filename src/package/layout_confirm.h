// Whether a package's content confirms the title layout it was read in: the summary's words
// where the row puts them, the tables ending where the next one begins, names that decode
// as text, export data tiling the body from headerSize. A row that is not confirmed is never
// used: the package is read in the standard layout instead.
#ifndef KESTRUNE_LAYOUT_CONFIRM_H
#define KESTRUNE_LAYOUT_CONFIRM_H

#include <cstdint>
#include <cstdio>

#include "package/package_source.h"
#include "package/upk_info.h"

// True for the standard layout, and for a title row that the package in `f` (its summary
// read into `info` in that row) confirms. Moves the stream.
bool layoutConfirmed(FILE* f, const UpkInfo* info);
// The same for the package in a source.
bool layoutConfirmedIn(const PackageSource* source, const UpkInfo* info);
// The export table's data, sorted by offset, lie back to back with no gap or overlap and end
// within `fileSize` (exports of size 0 aside). A file that ends at or before the first of
// them (a package info file) holds none of the data and passes on order alone.
bool exportDataTiles(const UpkInfo* info, uint64_t fileSize);
// Every name of a loaded table is text: a stored zero byte at its end and no control byte.
bool namesAreText(const UpkInfo* info);

#endif
