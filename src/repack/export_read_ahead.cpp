// The writer queues every file export in table order as far as the window allows, then
// takes the oldest: a file that could not be opened or was short ends the copy with the same
// result, for the same first export, as the one-by-one copy; a file read whole is told to
// the caller (its run-log line) and its bytes appended. The readers name the files, so the
// writer's own work per export is its log line and its share of one write: files read
// whole that lie one after the other in the window go out in a single write, straight from
// the window.
#include "repack/export_read_ahead.h"

#include <memory>
#include <new>

#include "workers/read_ahead.h"

namespace {

// Runs of files at least this long go to the output straight from the window, past the
// gathering buffer; a run is closed at kRunMost bytes.
constexpr size_t kStraightLeast = size_t(128) << 10;
constexpr size_t kRunMost = size_t(2) << 20;

int appendRun(BlockWriter* writer, const uint8_t* data, size_t size) {
    if (size < kStraightLeast) return appendBytes(writer, data, size);
    if (flushBlockWriter(writer) != kBlockDone) return kBlockWriteFailed;
    return writer->output.write(writer->output.context, data, size) == 0 ? kBlockDone
                                                                         : kBlockWriteFailed;
}

bool nameFile(void* context, uint32_t tag, uint32_t worker, kchar* path, kchar* note,
              size_t room) {
    const ExportFiles* files = static_cast<const ExportFiles*>(context);
    return files->name(files->context, tag, worker, path, note, room);
}

// Queues file exports from *next on while the window has room. False when a file cannot be
// queued at all (no memory for one larger than the window): from there on the writer opens
// the files itself.
bool fillWindow(ReadAhead* ahead, const UpkInfo* info, uint32_t* next) {
    bool usable = true;
    while (*next < info->exportCount) {
        const int queued = queueFile(ahead, info->exportTable[*next].serialSize, *next);
        if (queued < 0) usable = false;
        if (queued <= 0) break;
        ++*next;
    }
    startReading(ahead);
    return usable;
}

}  // namespace

int writeExportsReadingAhead(BlockWriter* writer, const UpkInfo* info, const ExportPlan* plan,
                             const ExportFiles* files, uint32_t* failed, uint32_t threads) {
    std::unique_ptr<ReadAhead> ahead(new (std::nothrow) ReadAhead);
    if (!ahead || startReadAhead(ahead.get(), threads, kReadAheadFiles, kReadAheadBytes,
                                 nameFile, const_cast<ExportFiles*>(files)) == 0)
        return kReadAheadUnavailable;
    ahead->readWhole = files->loaded;
    ahead->readWholeContext = files->loadedContext;

    uint32_t queuedUpTo = 0;   // exports before it are queued
    bool windowUsable = fillWindow(ahead.get(), info, &queuedUpTo);
    uint32_t i = 0;
    while (i < info->exportCount) {
        *failed = i;
        if (plan[i].source == kSourcePackage) return kBlockShortRead;   // not for these
        if (i >= queuedUpTo) {   // not read ahead: the window gave up before it
            const int rc = copyExportFile(writer, info, files, i);
            if (rc != kBlockDone) return rc;
            ++i;
            continue;
        }
        const ReadAheadFile* f = oldestFile(ahead.get());
        if (!f || f->tag != i) return kBlockWriteFailed;   // not reached: files come in order
        if (f->outcome == kReadNotNamed) {
            releaseOldest(ahead.get(), 1);
            const int rc = copyExportFile(writer, info, files, i);
            if (rc != kBlockDone) return rc;
            ++i;
            continue;
        }
        if (f->outcome == kReadNotOpened) return kExportOpenFailed;
        files->opened(files->context, i, f->path, f->note);
        if (f->outcome != kReadWhole) return kBlockShortRead;
        // The run: this file and the ones read whole right behind it in the window.
        const uint8_t* start = f->data.bytes;
        size_t bytes = f->size;
        uint32_t held = 1;
        for (;;) {
            const ReadAheadFile* g = readFileAt(ahead.get(), held);
            if (!g || g->outcome != kReadWhole || bytes + g->size > kRunMost) break;
            if (g->size > 0 && g->data.bytes != start + bytes) break;
            *failed = i + held;
            files->opened(files->context, i + held, g->path, g->note);
            bytes += g->size;
            ++held;
        }
        const int rc = appendRun(writer, start, bytes);
        releaseOldest(ahead.get(), held);
        if (rc != kBlockDone) return rc;
        i += held;
        if (windowUsable && windowHalfFree(ahead.get()))
            windowUsable = fillWindow(ahead.get(), info, &queuedUpTo);
    }
    return kBlockDone;
}
