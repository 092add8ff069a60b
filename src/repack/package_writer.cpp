// Laying out and writing a package: see package_writer.h.
#include "repack/package_writer.h"

#include "package/package_header.h"
#include "platform/platform.h"
#include "repack/export_read_ahead.h"

uint64_t exportDataStart(const UpkInfo* info) {
    const uint64_t headerEnd = packageHeaderEnd(info);
    if (info->exportCount == 0) return headerEnd;
    const uint64_t stored = info->exportTable[0].serialOffset;
    return stored < headerEnd ? headerEnd : stored;
}

bool dataStartWithinHeader(const UpkInfo* info, uint64_t kept) {
    const uint64_t headerEnd = packageHeaderEnd(info);
    return exportDataStart(info) <= (kept > headerEnd ? kept : headerEnd);
}

bool placeExport(UpkInfo* info, uint32_t index, uint64_t size, uint64_t* next) {
    if (*next > kPackageLimit || size > kPackageLimit - *next) return false;
    info->exportTable[index].serialSize = uint32_t(size);
    info->exportTable[index].serialOffset = uint32_t(*next);
    *next += size;
    return true;
}

int writePackageStart(BlockWriter* writer, UpkInfo* info, FILE* under, uint64_t kept,
                      uint64_t dataStart) {
    // The header is encoded over the gathered bytes before they leave, so the writer holds
    // everything up to the header's end at once; the rest streams through.
    const uint64_t headerEnd = packageHeaderEnd(info);
    if (kept > dataStart) kept = dataStart;
    if (headerEnd > dataStart || headerEnd > kPackageLimit) return kBlockWriteFailed;
    if (flushBlockWriter(writer) != kBlockDone ||
        growBlockWriter(writer, size_t(headerEnd)) != 0) {
        return kBlockWriteFailed;
    }
    const uint64_t keptHead = kept < headerEnd ? kept : headerEnd;
    if (seekFile(under, 0) != 0) return kBlockShortRead;
    int rc = appendFromFile(writer, under, keptHead);
    if (rc != kBlockDone) return rc;
    rc = appendZeros(writer, headerEnd - keptHead);
    if (rc != kBlockDone) return rc;
    if (encodePackageHeader(info, writer->data, size_t(headerEnd)) != 0) return kBlockWriteFailed;
    rc = appendFromFile(writer, under, kept - keptHead);
    if (rc != kBlockDone) return rc;
    return appendZeros(writer, dataStart - (kept > headerEnd ? kept : headerEnd));
}

namespace {

// Exports from `first` on whose bytes follow each other in the original package: one read.
uint32_t packageRunEnd(const UpkInfo* info, const ExportPlan* plan, uint32_t first) {
    uint64_t next = uint64_t(plan[first].from) + info->exportTable[first].serialSize;
    uint32_t end = first + 1;
    while (end < info->exportCount && plan[end].source == kSourcePackage &&
           plan[end].from == next) {
        next += info->exportTable[end].serialSize;
        ++end;
    }
    return end;
}

// A range goes through the writer's memory: a read into the buffer and a write out of it,
// piece by piece. Measured for a patch, that is cheaper than having the system copy file to
// file (copy_file_range: a little dearer on tmpfs, about 1.5 times on ext4, where a range
// that lands shifted from its place in the package, as everything behind a grown export
// does, costs the most) and than writing out of a read-only mapping of the package (dearer on
// tmpfs: the faults cost more than the read saves). It works alike on every system.
int copyPackageRange(BlockWriter* writer, FILE* package, uint64_t from, uint64_t bytes) {
    if (seekFile(package, from) != 0) return kBlockShortRead;
    return appendFromFile(writer, package, bytes);
}

// A run of exports of the package when each is handed to files->loaded: as many whole
// exports as fit in the buffer are read at once, then each is handed on.
int copyPackageRunWhole(BlockWriter* writer, const UpkInfo* info, const ExportPlan* plan,
                        const ExportFiles* files, uint32_t first, uint32_t end,
                        uint32_t* failed) {
    uint32_t k = first;
    while (k < end) {
        *failed = k;
        int rc = roomForWhole(writer, info->exportTable[k].serialSize);
        if (rc != kBlockDone) return rc;
        const size_t free = writer->room - writer->used;
        uint64_t bytes = 0;
        uint32_t m = k;
        while (m < end && bytes + info->exportTable[m].serialSize <= free)
            bytes += info->exportTable[m++].serialSize;
        const size_t start = writer->used;
        rc = copyPackageRange(writer, files->package, plan[k].from, bytes);
        if (rc != kBlockDone) return rc;
        size_t at = start;
        for (; k < m; ++k) {
            const size_t size = info->exportTable[k].serialSize;
            files->loaded(files->loadedContext, k, writer->data + at, size);
            at += size;
        }
    }
    return kBlockDone;
}

}  // namespace

int writeExports(BlockWriter* writer, const UpkInfo* info, const ExportPlan* plan,
                 const ExportFiles* files, uint32_t* failed) {
    if (files->name && files->opened && !files->package && files->threads > 1 &&
        info->exportCount > 1) {
        const int rc = writeExportsReadingAhead(writer, info, plan, files, failed, files->threads);
        if (rc != kReadAheadUnavailable) return rc;
    }
    uint32_t i = 0;
    while (i < info->exportCount) {
        *failed = i;
        if (plan[i].source == kSourcePackage) {
            const uint32_t end = packageRunEnd(info, plan, i);
            uint64_t bytes = 0;
            for (uint32_t k = i; k < end; ++k) bytes += info->exportTable[k].serialSize;
            if (!files->package) return kBlockShortRead;
            if (files->loaded) {
                const int whole = copyPackageRunWhole(writer, info, plan, files, i, end, failed);
                if (whole != kBlockDone) return whole;
                i = end;
                continue;
            }
            const int copied = copyPackageRange(writer, files->package, plan[i].from, bytes);
            if (copied != kBlockDone) return copied;
            i = end;
            continue;
        }
        const int rc = copyExportFile(writer, info, files, i);
        if (rc != kBlockDone) return rc;
        ++i;
    }
    return kBlockDone;
}
