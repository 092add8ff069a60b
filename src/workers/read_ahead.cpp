// Each reader names its file, opens it "rb", reads the expected bytes in one read straight
// into the window (where the C runtime allows it) and closes it; a file that is longer is
// read only as far as expected, as the writer would, and a shorter one is marked short.
#include "workers/read_ahead.h"

#include <new>

namespace {

// Runs on a pool thread. The slot's flag is set only after this returns, so the caller sees the
// path, outcome and bytes complete, including what the readWhole hook changed.
void readOne(void* context, uint32_t slot, uint32_t worker) {
    ReadAhead* ahead = static_cast<ReadAhead*>(context);
    ReadAheadFile& f = ahead->files[slot];
    f.got = 0;
    if (!ahead->name(ahead->context, f.tag, worker, f.path, f.note, kReadAheadPathRoom)) {
        f.outcome = kReadNotNamed;
        return;
    }
    FILE* in = openFile(f.path, "rb");
    if (!in) {
        f.outcome = kReadNotOpened;
        return;
    }
    prepareDirectReads(in);
    // An expected size of 0 has no ring bytes to read into; got stays 0 and the file counts as
    // whole.
    if (f.size > 0) f.got = readFile(f.data.bytes, f.size, in);
    closeFile(in);
    f.outcome = f.got == f.size ? kReadWhole : kReadShort;
    if (f.outcome == kReadWhole && ahead->readWhole)
        ahead->readWhole(ahead->readWholeContext, f.tag, f.data.bytes, f.size);
}

}  // namespace

// Files and pool slots share one numbering, so both get the same count, and all the readers use is
// set before startPool.
uint32_t startReadAhead(ReadAhead* ahead, uint32_t threads, uint32_t files, size_t bytes,
                        NameReadFile name, void* context) {
    ahead->name = name;
    ahead->context = context;
    ahead->files.reset(new (std::nothrow) ReadAheadFile[files]);
    ahead->fileRoom = files;
    ahead->first = ahead->count = 0;
    if (!ahead->files || files == 0 || openByteRing(&ahead->ring, bytes) != 0) return 0;
    return startPool(&ahead->pool, threads, files, readOne, ahead);
}

// With fileRoom 4, first 3 and count 2, the next slot is (3 + 2) % 4 = 1. A return of 0 or -1
// leaves count unchanged and submits nothing.
int queueFile(ReadAhead* ahead, uint32_t size, uint32_t tag) {
    if (ahead->count == ahead->fileRoom) return 0;
    const uint32_t slot = (ahead->first + ahead->count) % ahead->fileRoom;
    ReadAheadFile& f = ahead->files[slot];
    const int room = takeRoom(&ahead->ring, size, &f.data);
    if (room <= 0) return room;
    f.size = size;
    f.tag = tag;
    ++ahead->count;
    submitSlot(&ahead->pool, slot, false);
    return 1;
}

void startReading(ReadAhead* ahead) { wakeWorkers(&ahead->pool); }

// Call startReading after the last queueFile first: queueing wakes no sleeping reader, so this
// could wait forever.
const ReadAheadFile* oldestFile(ReadAhead* ahead) {
    if (ahead->count == 0) return nullptr;
    waitForSlot(&ahead->pool, ahead->first);
    return &ahead->files[ahead->first];
}

const ReadAheadFile* readFileAt(const ReadAhead* ahead, uint32_t k) {
    if (k >= ahead->count) return nullptr;
    const uint32_t slot = (ahead->first + k) % ahead->fileRoom;
    return slotDone(&ahead->pool, slot) ? &ahead->files[slot] : nullptr;
}

// Does not wait for the readers: release only files seen finished, or a reader may still be
// filling bytes handed to a later file.
void releaseOldest(ReadAhead* ahead, uint32_t n) {
    for (; n > 0 && ahead->count > 0; --n) {
        giveBack(&ahead->ring, ahead->files[ahead->first].data);
        ahead->first = (ahead->first + 1) % ahead->fileRoom;
        --ahead->count;
    }
}

// Either limit suffices: 5 of 8 files with 40 of 100 bytes used gives true.
bool windowHalfFree(const ReadAhead* ahead) {
    return ahead->count <= ahead->fileRoom / 2 || ahead->ring.used <= ahead->ring.size / 2;
}

void stopReadAhead(ReadAhead* ahead) { stopPool(&ahead->pool); }
