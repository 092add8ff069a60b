// Package summary: the head, the folder name, tableBlock, the bytes found by the generation
// scan, generationBlock and (uncompressed packages) the tail up to nameOffset.
#ifndef KESTRUNE_SUMMARY_H
#define KESTRUNE_SUMMARY_H

#include <cstdio>

#include "package/package_source.h"
#include "package/upk_info.h"

// Reads the summary from the stream's current position (offset 0 of the package) into an
// empty or released record. With info->titleLayouts set (the default), a row that the
// versions name and the content confirms is used (info->layout), else the standard layout;
// with it cleared, always the standard layout. Returns summaryEnd, or -1 when the stream
// ends inside the summary or a piece cannot be held (the record then holds no buffer).
int64_t readSummary(UpkInfo* info, FILE* f);
// The same from a source whose offset 0 is the package's start; *end (may be null) is set to
// where the reading stopped, where readSummary leaves its stream.
int64_t readSummaryFrom(UpkInfo* info, const PackageSource* source, uint64_t* end);
// The summary read in a title row (title_layout.h), whatever info->titleLayouts says and
// without confirming it; the standard reading for row 0. For tests and the fuzz target.
int64_t readSummaryAs(UpkInfo* info, FILE* f, const TitleLayout* row);
// Where a compressed package's chunk table begins: right behind chunkCount.
uint64_t chunkTableStart(const UpkInfo* info);
// Where packageFlags stands in the summary.
uint64_t packageFlagsStart(const UpkInfo* info);
// Writes the pieces back at the stream's position: 0, or -1 when summaryEnd is 0 (nothing
// written) or a write fails.
int writeSummary(const UpkInfo* info, FILE* f);
// The same bytes into memory, at `out`: 0, or -1 when summaryEnd is 0 or they pass `room`.
int encodeSummary(const UpkInfo* info, uint8_t* out, size_t room);
// The number of bytes writeSummary writes.
uint64_t summarySize(const UpkInfo* info);

#endif
