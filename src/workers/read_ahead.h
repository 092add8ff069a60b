// Reading whole files ahead of a writer that takes them in order: the caller queues files
// (name and the size it expects) in the order it will write them, a pool of readers opens,
// reads and closes each into a bounded window (a number of files or of bytes, whichever
// comes first), and the caller takes them back oldest first. The repack reads the export
// files of an unpacked directory this way while it writes the package.
#ifndef KESTRUNE_READ_AHEAD_H
#define KESTRUNE_READ_AHEAD_H

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "workers/byte_ring.h"
#include "workers/worker_pool.h"

constexpr size_t kReadAheadPathRoom = 1040;

enum ReadOutcome : uint8_t { kReadWhole, kReadNotOpened, kReadShort };

struct ReadAheadFile {
    kchar path[kReadAheadPathRoom];
    uint32_t size = 0;     // the bytes expected
    uint32_t tag = 0;      // the caller's
    RingPiece data;        // the bytes read (size of them when whole)
    uint64_t got = 0;      // bytes read
    ReadOutcome outcome = kReadWhole;
};

struct ReadAhead {
    WorkerPool pool;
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

// Starts up to `threads` readers with room for `files` files and `bytes` bytes in flight.
// Returns how many were started: 0 when none could be (the caller reads the files itself).
uint32_t startReadAhead(ReadAhead* ahead, uint32_t threads, uint32_t files, size_t bytes);
// Queues the next file. 1 when queued; 0 when the window is full now (take older files
// first); -1 when the file is larger than the window and no memory can be had for it, or
// its name does not fit kReadAheadPathRoom.
int queueFile(ReadAhead* ahead, const kchar* path, uint32_t size, uint32_t tag);
// The oldest file queued, once it is read (waits for it); null when none is queued. Its
// bytes stay until releaseOldest.
const ReadAheadFile* oldestFile(ReadAhead* ahead);
void releaseOldest(ReadAhead* ahead);
// Joins the readers (files queued and not yet opened are dropped). Harmless twice.
void stopReadAhead(ReadAhead* ahead);

#endif
