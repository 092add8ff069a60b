// extractExportsInParallel: a window of exports between the deciding thread and the writers.
//
// For each export in table order the calling thread takes its names (formed ahead by a
// naming thread), chooses natural or fallback name, makes its directories, checks that its
// data lie in the package, gives it room in the window's ring of bytes and hands it to a
// writer, which reads the data there (a positional read: the writers share the package) and
// writes the file; a large export gets no room and is copied by its writer in pieces.
// Exports leave the window in table order ("retired"): only then are their run-log lines
// printed, the name they were written under remembered, a natural name that
// could not be opened given its fallback ("!!Warning", written by the calling thread), and
// an earlier unpack's fallback file removed. So the log is the one-by-one unpack's, and an
// unpack that fails ends with the same error line for the same first failing export.
//
// What one export's outcome can change for a later one is which names are taken: its
// natural name, or on a failed open its fallback file and directory. A later export whose
// names (its natural name, the directories of it, its fallback file and directory) meet a
// name still in flight waits until the window is empty, then decides on the settled state,
// as the one-by-one unpack would. Names are compared by their hash: a meeting of hashes of
// different names only costs that wait.
#include "unpack/parallel_extract.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "package/export_naming.h"
#include "platform/platform.h"
#include "workers/byte_ring.h"
#include "workers/worker_pool.h"

namespace {

constexpr size_t kFilterSize = 1u << 16;   // counts of the hashes in flight, by low bits
constexpr uint32_t kMostKeys = 3;          // hashes one export holds while in flight
constexpr uint32_t kNameAhead = 256;       // exports named ahead of the deciding thread
constexpr uint32_t kMostPrefixes = 16;     // directory levels whose hashes are kept
// Exports larger than this are not held in the window's ring: their writer copies them from
// the package in pieces of kPieceSize through a buffer of its own, so that a few large
// exports in flight do not stop the small ones behind them.
constexpr uint32_t kStreamLeast = 64u << 10;
constexpr size_t kPieceSize = 256u << 10;

// Who names a slot's export: the naming thread when it comes to the slot first, else the
// deciding thread itself (it never waits for a naming thread that is behind or asleep).
enum NameState : uint8_t { kNameOpen, kNameBusy, kNameDone };

struct WindowSlot {
    uint32_t n = 0;
    std::atomic<uint8_t> nameState{kNameOpen};
    bool sentToNamer = false;     // handed to the naming thread before (its turn may be open)
    ExportName name;
    bool fallback = false;        // the fallback name was chosen before writing
    RingPiece data;               // where its bytes are read (none when streamed)
    bool streamed = false;        // copied from the package in pieces
    uint32_t size = 0;
    uint64_t offset = 0;          // of the data in the package
    bool readFailed = false;      // the data could not all be read: nothing was written
    int written = 0;              // writeWholeFile's result
    NameKey chosenKey;            // the key of the name it is written under (the natural
                                  // name's until the fallback is chosen)
    uint32_t fallbackHash = 0;    // of the keys of its fallback file and directory
    uint32_t directoryHash = 0;
    uint32_t prefixHashes[kMostPrefixes] = {};   // of the natural name's directories
    uint32_t prefixCount = 0;     // kMostPrefixes + 1: more than are kept
    uint32_t keys[kMostKeys] = {};
    uint32_t keyCount = 0;
};

struct Window {
    const UpkInfo* info = nullptr;
    FILE* package = nullptr;
    RunLog* log = nullptr;
    const kchar* destination = nullptr;
    size_t destinationLength = 0;
    ExportExtraction* state = nullptr;

    WorkerPool pool;      // the writers
    WorkerPool namers;    // one thread naming the exports ahead of the deciding thread
    std::unique_ptr<WindowSlot[]> slots;
    uint32_t first = 0;   // the oldest slot in flight
    uint32_t count = 0;   // slots in flight (decided, written by a worker)
    uint32_t ahead = 0;   // slots behind them handed out to be named, in export order
    uint32_t nextToName = 1;

    ByteRing ring;   // the exports' data

    std::unique_ptr<uint16_t[]> filter;
    std::unique_ptr<char*[]> streamBuffers;   // one per writer
    std::unique_ptr<uint8_t*[]> pieceBuffers;  // one per writer, for streamed exports
    std::unique_ptr<uint8_t[]> retryPiece;     // the deciding thread's, for the same
    uint32_t writers = 0;


    ~Window() {
        stopPool(&namers);
        stopPool(&pool);   // before the ring and the buffers go
        if (streamBuffers)
            for (uint32_t i = 0; i < writers; ++i) std::free(streamBuffers[i]);
        if (pieceBuffers)
            for (uint32_t i = 0; i < writers; ++i) std::free(pieceBuffers[i]);
    }
};

// Naming and the keys of the names are a pure function of the tables, formed ahead of the
// deciding thread by a thread of its own. The keys: the natural name's, its directories'
// (each prefix that ends before a backslash), the fallback file's and directory's.
void nameNow(const Window* w, WindowSlot& s) {
    nameExport(w->info, s.n, &s.name);
    NameKey& k = s.chosenKey;
    formKey(s.name.natural, &k);
    NameKey scratch;
    formKey(s.name.fallback, &scratch);
    s.fallbackHash = scratch.hash;
    formKey(s.name.fallbackDirectory, &scratch);
    s.directoryHash = scratch.hash;
    s.prefixCount = 0;
    uint32_t prefix = kNameHashStart;   // the hash of k.text[0, i)
    for (size_t i = 0; i < k.length; ++i) {
        if (k.text[i] == '\\') {
            if (s.prefixCount < kMostPrefixes) s.prefixHashes[s.prefixCount] = prefix;
            if (s.prefixCount <= kMostPrefixes) ++s.prefixCount;
        }
        prefix = hashByte(prefix, uint8_t(k.text[i]));
    }
}

// Claims the slot's naming; true when the caller is to name it.
bool claimNaming(WindowSlot& s) {
    uint8_t open = kNameOpen;
    return s.nameState.compare_exchange_strong(open, kNameBusy);
}

void nameSlot(void* context, uint32_t slot, uint32_t) {
    Window* w = static_cast<Window*>(context);
    WindowSlot& s = w->slots[slot];
    if (!claimNaming(s)) return;   // the deciding thread came first
    nameNow(w, s);
    s.nameState.store(kNameDone);
}

// On the deciding thread: the slot's export named, by itself when the naming thread has
// not begun it.
void awaitName(const Window* w, WindowSlot& s) {
    if (claimNaming(s)) {
        nameNow(w, s);
        s.nameState.store(kNameDone);
        return;
    }
    while (s.nameState.load() != kNameDone) std::this_thread::yield();   // being named now
}

// Copies a streamed export's bytes from the package into a new file `path` through
// `buffer`: writeWholeFile's results (0, -1 not opened, -2 not all written), or 1 when the
// package gave fewer bytes (the file is removed again: an export whose data cannot be read
// leaves no file, as when it is read whole first).
int streamExport(const kchar* path, FILE* package, uint64_t offset, uint32_t size,
                 uint8_t* buffer) {
    FILE* out = openFile(path, "wb");
    if (!out) return -1;
    std::setvbuf(out, nullptr, _IONBF, 0);
    bool written = true, read = true;
    for (uint64_t done = 0; done < size && written && read;) {
        const size_t piece = size - done < kPieceSize ? size_t(size - done) : kPieceSize;
        read = readFileAt(package, buffer, piece, offset + done) == piece;
        written = read && writeFile(buffer, piece, out) == piece;
        done += piece;
    }
    const bool closed = closeFile(out) == 0;
    if (!read) {
        removeFile(path);
        return 1;
    }
    return written && closed ? 0 : -2;
}

void writeSlot(void* context, uint32_t slot, uint32_t worker) {
    Window* w = static_cast<Window*>(context);
    WindowSlot& s = w->slots[slot];
    const kchar* path = s.fallback ? s.name.fallback : s.name.natural;
    if (s.streamed) {
        s.written = streamExport(path, w->package, s.offset, s.size, w->pieceBuffers[worker]);
        s.readFailed = s.written == 1;
        return;
    }
    s.readFailed =
        s.size > 0 && readFileAt(w->package, s.data.bytes, s.size, s.offset) != s.size;
    if (s.readFailed) return;
    char* buffer = w->streamBuffers[worker];
    s.written = writeWholeFile(path, s.data.bytes, s.size, buffer, buffer ? kStreamBufferSize : 0);
}

void copyKey(const NameKey& from, NameKey* to) {
    std::memcpy(to->text, from.text, from.length);
    to->length = from.length;
    to->hash = from.hash;
}

bool holdsKey(const Window* w, uint32_t hash) {
    if (w->filter[hash % kFilterSize] == 0) return false;
    for (uint32_t i = 0; i < w->count; ++i) {
        const WindowSlot& s = w->slots[(w->first + i) % kWindowExports];
        for (uint32_t k = 0; k < s.keyCount; ++k)
            if (s.keys[k] == hash) return true;
    }
    return false;
}

void holdKey(Window* w, WindowSlot& s, uint32_t hash) {
    s.keys[s.keyCount++] = hash;
    ++w->filter[hash % kFilterSize];
}

// Whether any name of the export meets a name in flight: its natural name and each of its
// directories, its fallback file and directory (the keys nameSlot formed).
bool meetsNameInFlight(const Window* w, const WindowSlot& s) {
    if (w->count == 0) return false;
    const NameKey& k = s.chosenKey;
    if (holdsKey(w, k.hash) || holdsKey(w, s.fallbackHash) || holdsKey(w, s.directoryHash))
        return true;
    if (s.prefixCount <= kMostPrefixes) {
        for (uint32_t i = 0; i < s.prefixCount; ++i)
            if (holdsKey(w, s.prefixHashes[i])) return true;
        return false;
    }
    uint32_t prefix = kNameHashStart;   // the hash of k.text[0, i)
    for (size_t i = 0; i < k.length; ++i) {
        if (k.text[i] == '\\' && holdsKey(w, prefix)) return true;
        prefix = hashByte(prefix, uint8_t(k.text[i]));
    }
    return false;
}

void printFirstLines(const Window* w, const WindowSlot& s) {
    logPrint(w->log, KT("Unpacking(%d/%d):%s\n"), int32_t(s.n), int32_t(w->info->exportCount),
             s.name.natural);
    if (s.fallback) logPrint(w->log, KT("Waring:Export File to %s\n"), s.name.fallback);
}

void printReadError(const Window* w, const WindowSlot& s) {
    logPrint(w->log, KT("!!!!! ERROR !!!!!:Faild to Read Export(%d):%s\n"), int32_t(s.n),
             s.name.natural);
}

// Prints the oldest export's lines and settles its outcome, as extractExport would after
// writing. 0, or -1 after its error line.
int finishOldest(Window* w) {
    WindowSlot& s = w->slots[w->first];
    waitForSlot(&w->pool, w->first);
    RunLog* log = w->log;
    ExportExtraction* state = w->state;
    const uint32_t n = s.n;
    const ExportName& name = s.name;
    printFirstLines(w, s);
    if (s.readFailed) {
        printReadError(w, s);
        return -1;
    }

    bool fallback = s.fallback;
    const kchar* chosen = fallback ? name.fallback : name.natural;
    int written = s.written;
    if (written == -1) {   // a fallback file that could not be opened is tried once more
        fallback = true;
        chosen = name.fallback;
        takeFallback(name, log, KT("!!Warning:Export File to %s\n"), state);
        if (s.streamed) {
            written = streamExport(chosen, w->package, s.offset, s.size, w->retryPiece.get());
            if (written == 1) {
                printReadError(w, s);
                return -1;
            }
        } else {
            const size_t bufferSize = state->streamBuffer ? kStreamBufferSize : 0;
            written =
                writeWholeFile(chosen, s.data.bytes, s.size, state->streamBuffer, bufferSize);
        }
    }
    if (reportFileWritten(written, chosen, log) != 0) return -1;
    if (fallback && !s.fallback) formKey(chosen, &s.chosenKey);   // taken after a failed open
    copyKey(s.chosenKey, &state->key);
    if (recordWrittenExport(state, n, name, fallback, log) != 0) return -1;

    for (uint32_t k = 0; k < s.keyCount; ++k) --w->filter[s.keys[k] % kFilterSize];
    s.keyCount = 0;
    giveBack(&w->ring, s.data);
    w->first = (w->first + 1) % kWindowExports;
    --w->count;
    return 0;
}

// Finishes the oldest exports whose files are written, without waiting.
int retireWritten(Window* w) {
    while (w->count > 0 && slotDone(&w->pool, w->first))
        if (finishOldest(w) != 0) return -1;
    return 0;
}

int finishAll(Window* w) {
    while (w->count > 0)
        if (finishOldest(w) != 0) return -1;
    return 0;
}

// Room in the ring for the export's data, finishing older exports until it is free. 0; -1
// after an older export's error line; 1 when no memory can be had.
int roomForData(Window* w, WindowSlot& s) {
    for (;;) {
        const int room = takeRoom(&w->ring, s.size, &s.data);
        if (room != 0) return room > 0 ? 0 : 1;
        if (w->count == 0) return 1;           // not reached: only exports in flight hold room
        if (finishOldest(w) != 0) return -1;
    }
}

// An export whose data cannot be had ends the unpack after the exports before it.
int readFailure(Window* w, const WindowSlot& s) {
    if (finishAll(w) != 0) return -1;
    printFirstLines(w, s);
    printReadError(w, s);
    return -1;
}

// Hands the next exports to the naming thread, as far ahead as kNameAhead and as the window
// has free slots.
void nameAhead(Window* w) {
    while (w->ahead < kNameAhead && w->count + w->ahead < kWindowExports &&
           w->nextToName <= w->info->exportCount) {
        const uint32_t slot = (w->first + w->count + w->ahead) % kWindowExports;
        WindowSlot& s = w->slots[slot];
        if (s.sentToNamer) waitForSlot(&w->namers, slot);   // its last turn there is over
        s.sentToNamer = true;
        s.n = w->nextToName++;
        s.keyCount = 0;
        s.nameState.store(kNameOpen);
        submitSlot(&w->namers, slot);
        ++w->ahead;
    }
}

// Decides export n, reads its data and hands it to a writer. 0, or -1 after an error line.
int sendExport(Window* w, uint32_t n) {
    // Exports whose files are written leave the window as soon as they are the oldest; the
    // deciding thread waits only when the window is full, and then only for the oldest. The
    // last kNameAhead slots are kept for the names ahead, so that naming never stops for a
    // full window.
    if (retireWritten(w) != 0) return -1;
    if (w->count + kNameAhead >= kWindowExports) {
        if (finishOldest(w) != 0 || retireWritten(w) != 0) return -1;
    }
    nameAhead(w);
    const uint32_t slot = (w->first + w->count) % kWindowExports;
    WindowSlot& s = w->slots[slot];
    awaitName(w, s);   // export n: the names are handed out in order
    --w->ahead;
    const ExportName& name = s.name;
    if (meetsNameInFlight(w, s) && finishAll(w) != 0) return -1;

    ExportExtraction* state = w->state;
    const NameKey& natural = s.chosenKey;
    s.fallback = !name.naturalUsable ||
                 w->destinationLength + 1 + name.naturalLength >= kNameLimit ||
                 containsName(&state->namesWritten, natural.hash, natural.text, natural.length) ||
                 !makeDirectoryPart(name, state);
    if (s.fallback) {
        makeDirectoryChain(name.fallbackDirectory, &state->directories);
        formKey(name.fallback, &s.chosenKey);
    }

    const ExportEntry& entry = w->info->exportTable[n - 1];
    s.size = entry.serialSize;
    s.offset = entry.serialOffset;
    s.readFailed = false;
    s.written = 0;
    s.streamed = s.size > kStreamLeast;
    s.data = RingPiece();
    if (s.size > 0 && s.offset + s.size > state->packageSize) return readFailure(w, s);
    if (!s.streamed) {
        const int room = roomForData(w, s);
        if (room < 0) return -1;
        if (room > 0) return readFailure(w, s);   // no memory for the data: they cannot be read
    }

    // What a later export must not meet while this one is in flight: the name it is written
    // under, and the fallback file and directory a failed open would make.
    holdKey(w, s, s.fallbackHash);
    holdKey(w, s, s.directoryHash);
    if (!s.fallback) holdKey(w, s, s.chosenKey.hash);
    submitSlot(&w->pool, slot);
    ++w->count;
    return 0;
}

}  // namespace

int extractExportsInParallel(const UpkInfo* info, FILE* package, RunLog* log,
                             const kchar* destination, ExportExtraction* state,
                             uint32_t threads) {
    std::unique_ptr<Window> w(new (std::nothrow) Window);
    bool ready = w != nullptr;
    if (ready) {
        w->info = info;
        w->package = package;
        w->log = log;
        w->destination = destination;
        w->destinationLength = textLength(destination);
        w->state = state;
        w->slots.reset(new (std::nothrow) WindowSlot[kWindowExports]);
        w->filter.reset(new (std::nothrow) uint16_t[kFilterSize]());
        w->streamBuffers.reset(new (std::nothrow) char*[threads]());
        w->pieceBuffers.reset(new (std::nothrow) uint8_t*[threads]());
        w->retryPiece.reset(new (std::nothrow) uint8_t[kPieceSize]);
        ready = w->slots && w->filter && w->streamBuffers && w->pieceBuffers && w->retryPiece &&
                openByteRing(&w->ring, kWindowBytes) == 0;
    }
    if (ready) {
        w->writers = threads;
        // Without its own buffer a writer still writes, only in more pieces on some systems.
        for (uint32_t i = 0; i < threads; ++i) {
            w->streamBuffers[i] = static_cast<char*>(std::malloc(kStreamBufferSize));
            w->pieceBuffers[i] = static_cast<uint8_t*>(std::malloc(kPieceSize));
            ready = ready && w->pieceBuffers[i];
        }
        ready = ready && startPool(&w->pool, threads, kWindowExports, writeSlot, w.get()) > 0 &&
                startPool(&w->namers, 1, kWindowExports, nameSlot, w.get()) > 0;
    }
    if (!ready) {   // one by one, as with a single thread
        w.reset();
        for (uint32_t n = 1; n <= info->exportCount; ++n)
            if (extractExport(info, package, log, destination, n, state) != 0) return -1;
        return 0;
    }

    for (uint32_t n = 1; n <= info->exportCount; ++n)
        if (sendExport(w.get(), n) != 0) return -1;   // the window joins its workers
    return finishAll(w.get());
}
