// Reaching one export's bytes while a package is written: see export_copy.h.
#include "repack/export_copy.h"

#include "platform/platform.h"

// Brings one export into the writer's buffer, from memory or from its file, and lets the loaded
// hook edit it there. With a hook set, copyExportFile calls roomForWhole before appending, because
// bytes flushed midway would be out of the hook's reach.
int roomForWhole(BlockWriter* writer, uint64_t bytes) {
    if (bytes <= writer->room - writer->used) return kBlockDone;
    if (flushBlockWriter(writer) != kBlockDone) return kBlockWriteFailed;
    // With room for 1000 and 900 used, 200 bytes need only the flush above, while 1500 also need a
    // larger buffer. The limit is tested before the cast to size_t.
    if (bytes > writer->room && (bytes > kPackageLimit || growBlockWriter(writer, size_t(bytes)) != 0))
        return kBlockWriteFailed;
    return kBlockDone;
}

int copyExportFile(BlockWriter* writer, const UpkInfo* info, const ExportFiles* files,
                   uint32_t index) {
    const uint64_t size = info->exportTable[index].serialSize;
    size_t heldSize = 0;
    const uint8_t* held = files->held ? files->held(files->context, index, &heldSize) : nullptr;
    if (held) {
        if (heldSize != size) return kBlockShortRead;
        int rc = files->loaded ? roomForWhole(writer, size) : kBlockDone;
        // Taken after roomForWhole, which may flush or grow the buffer, and kept as an index in
        // case the data moves.
        const size_t start = writer->used;
        if (rc == kBlockDone) rc = appendBytes(writer, held, heldSize);
        if (rc == kBlockDone && files->loaded)
            files->loaded(files->loadedContext, index, writer->data + start, heldSize);
        return rc;
    }
    FILE* in = files->open ? files->open(files->context, index) : nullptr;
    if (!in) return kExportOpenFailed;
    int rc = files->loaded ? roomForWhole(writer, size) : kBlockDone;
    const size_t start = writer->used;
    if (rc == kBlockDone) rc = appendFromFile(writer, in, size);
    closeFile(in);
    if (rc == kBlockDone && files->loaded)
        files->loaded(files->loadedContext, index, writer->data + start, size_t(size));
    return rc;
}
