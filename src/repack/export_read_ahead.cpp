// The writer queues every file export in table order as far as the window allows, then
// takes the oldest: a file that could not be opened or was short ends the copy with the same
// result, for the same first export, as the one-by-one copy; a file read whole is told to
// the caller (its run-log line) and its bytes appended.
#include "repack/export_read_ahead.h"

#include <memory>
#include <new>

#include "workers/read_ahead.h"

namespace {

// Files this large go to the output straight from the window, past the gathering buffer.
constexpr size_t kStraightLeast = size_t(1) << 20;

int appendRead(BlockWriter* writer, const uint8_t* data, size_t size) {
    if (size < kStraightLeast) return appendBytes(writer, data, size);
    if (flushBlockWriter(writer) != kBlockDone) return kBlockWriteFailed;
    return writer->output.write(writer->output.context, data, size) == 0 ? kBlockDone
                                                                         : kBlockWriteFailed;
}

// Queues file exports from *next on while the window has room. False when a file cannot be
// queued at all (no memory for one larger than the window, a name too long for it): from
// there on the writer opens the files itself.
bool fillWindow(ReadAhead* ahead, const UpkInfo* info, const ExportFiles* files,
                uint32_t* next) {
    while (*next < info->exportCount) {
        const uint32_t i = *next;
        const int queued = queueFile(ahead, files->path(files->context, i),
                                     info->exportTable[i].serialSize, i);
        if (queued < 0) return false;
        if (queued == 0) return true;
        ++*next;
    }
    return true;
}

}  // namespace

int writeExportsReadingAhead(BlockWriter* writer, const UpkInfo* info, const ExportPlan* plan,
                             const ExportFiles* files, uint32_t* failed, uint32_t threads) {
    std::unique_ptr<ReadAhead> ahead(new (std::nothrow) ReadAhead);
    if (!ahead || startReadAhead(ahead.get(), threads, kReadAheadFiles, kReadAheadBytes) == 0)
        return kReadAheadUnavailable;

    uint32_t queuedUpTo = 0;   // exports before it are queued (or come from the package)
    bool windowUsable = fillWindow(ahead.get(), info, files, &queuedUpTo);
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        *failed = i;
        const uint32_t size = info->exportTable[i].serialSize;
        if (plan[i].source == kSourcePackage) return kBlockShortRead;   // not for these
        if (i >= queuedUpTo) {   // not read ahead: the window gave up before it
            FILE* in = files->open(files->context, i);
            if (!in) return kExportOpenFailed;
            const int rc = appendFromFile(writer, in, size);
            closeFile(in);
            if (rc != kBlockDone) return rc;
            continue;
        }
        const ReadAheadFile* f = oldestFile(ahead.get());
        if (!f || f->tag != i) return kBlockWriteFailed;   // not reached: files come in order
        if (f->outcome == kReadNotOpened) return kExportOpenFailed;
        files->opened(files->context, i);
        if (f->outcome != kReadWhole) return kBlockShortRead;
        const int rc = appendRead(writer, f->data.bytes, size);
        releaseOldest(ahead.get());
        if (rc != kBlockDone) return rc;
        if (windowUsable) windowUsable = fillWindow(ahead.get(), info, files, &queuedUpTo);
    }
    return kBlockDone;
}
