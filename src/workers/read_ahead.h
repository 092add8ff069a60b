// Reading whole files ahead of a writer that takes them in order: the caller queues files
// (a tag and the size it expects) in the order it will write them, a pool of readers names
// each file (through the caller's function, on the reader's thread), opens, reads and closes
// it into a bounded window (a number of files or of bytes, whichever comes first), and the
// caller takes them back oldest first. The repack reads the export files of an unpacked
// directory this way while it writes the package.
#ifndef KESTRUNE_READ_AHEAD_H
#define KESTRUNE_READ_AHEAD_H

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "workers/byte_ring.h"
#include "workers/worker_pool.h"

constexpr size_t kReadAheadPathRoom = 1040;

enum ReadOutcome : uint8_t { kReadWhole, kReadNotOpened, kReadShort, kReadNotNamed };

// Names the file tagged `tag` on reader `worker` (0 to threads - 1): the path to open into
// `path` and a text of the caller's own into `note` (both of `room` units). False when the
// names do not fit.
typedef bool (*NameReadFile)(void* context, uint32_t tag, uint32_t worker, kchar* path,
                             kchar* note, size_t room);

// Called on the reader for each file read whole, with its bytes in the window (which it may
// change) before the caller takes them.
typedef void (*ReadWholeHook)(void* context, uint32_t tag, uint8_t* bytes, size_t size);

struct ReadAheadFile {
    kchar path[kReadAheadPathRoom];
    kchar note[kReadAheadPathRoom];
    uint32_t size = 0;     // the bytes expected
    uint32_t tag = 0;      // the caller's
    RingPiece data;        // the bytes read (size of them when whole)
    uint64_t got = 0;      // bytes read
    ReadOutcome outcome = kReadWhole;
};

struct ReadAhead {
    WorkerPool pool;
    NameReadFile name = nullptr;
    void* context = nullptr;
    ReadWholeHook readWhole = nullptr;   // set before the first file is queued (or null)
    void* readWholeContext = nullptr;
    std::unique_ptr<ReadAheadFile[]> files;
    uint32_t fileRoom = 0;
    uint32_t first = 0;    // the oldest file queued
    uint32_t count = 0;    // files queued and not given back
    ByteRing ring;

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { stopPool(&pool); }   // the readers go before the memory they fill
};

// Starts up to `threads` readers with room for `files` files and `bytes` bytes in flight,
// naming files through `name`. Returns how many were started: 0 when none could be (the
// caller reads the files itself).
uint32_t startReadAhead(ReadAhead* ahead, uint32_t threads, uint32_t files, size_t bytes,
                        NameReadFile name, void* context);
// Queues the next file. 1 when queued; 0 when the window is full now (take older files
// first); -1 when the file is larger than the window and no memory can be had for it. The
// readers start on the files queued once startReading is called.
int queueFile(ReadAhead* ahead, uint32_t size, uint32_t tag);
void startReading(ReadAhead* ahead);
// The k-th oldest file queued (from 0), once it is read: oldestFile waits for it, readFile
// gives null when it is not read yet (or not queued). Its bytes stay until it is released.
const ReadAheadFile* oldestFile(ReadAhead* ahead);
const ReadAheadFile* readFileAt(const ReadAhead* ahead, uint32_t k);
// Gives back the `n` oldest files.
void releaseOldest(ReadAhead* ahead, uint32_t n);
// Whether at most half the window's files or bytes are taken: the time to queue more in one
// go, so that the readers are woken once for many files rather than once for each.
bool windowHalfFree(const ReadAhead* ahead);
// Joins the readers (files queued and not yet opened are dropped). Harmless twice.
void stopReadAhead(ReadAhead* ahead);

#endif
