// Sources of a package's bytes, see package_source.h.
#include "package/package_source.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

// Serves package bytes by offset through a read callback, which may return fewer bytes than asked;
// sourceRead repeats the call until the request is filled or a call returns 0. One source works
// through the stream's own position, the other through a memory window filled by positioned reads.
// Each open function stores the address of its struct as the callback's context, so the struct
// must stay where it is while the source is used. The windowed source also owns its buffer, which
// closeWindowedFileSource frees.
size_t sourceRead(const PackageSource* source, uint64_t offset, void* out, size_t n) {
    uint8_t* into = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        const size_t got = source->read(source->context, offset + done, into + done, n - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

namespace {

size_t readFileSource(void* context, uint64_t offset, void* out, size_t n) {
    FileSource* s = static_cast<FileSource*>(context);
    if (n == 0 || offset >= s->source.size) return 0;
    const uint64_t at = s->base + offset;
    if (s->filePos != at) {
        if (seekFile(s->file, at) != 0) {
            // After a failed seek the position is unknown; UINT64_MAX matches no real offset, so
            // the next read seeks again.
            s->filePos = UINT64_MAX;
            return 0;
        }
        s->filePos = at;
    }
    const size_t got = readFile(out, n, s->file);
    s->filePos += got;
    return got;
}

}  // namespace

bool openFileSource(FileSource* s, FILE* f, uint64_t base) {
    s->file = f;
    s->base = base;
    const int64_t position = tellFile(f);
    s->filePos = position < 0 ? UINT64_MAX : uint64_t(position);
    const int64_t size = sizeOfFile(f);
    s->source.read = readFileSource;
    s->source.context = s;
    // Offsets and size count from base: a 1000-byte file with base 100 gives a size of 900. A base
    // past the end gives size 0 and a false result.
    s->source.size = size >= 0 && uint64_t(size) >= base ? uint64_t(size) - base : 0;
    return size >= 0 && uint64_t(size) >= base;
}

int placeFileSource(FileSource* s, uint64_t pos) {
    if (s->filePos == s->base + pos) return 0;
    if (seekFile(s->file, s->base + pos) != 0) {
        s->filePos = UINT64_MAX;
        return -1;
    }
    s->filePos = s->base + pos;
    return 0;
}

namespace {

size_t readWindowedSource(void* context, uint64_t offset, void* out, size_t n) {
    WindowedFileSource* s = static_cast<WindowedFileSource*>(context);
    if (n == 0 || offset >= s->source.size) return 0;
    // The window holds the bytes from windowStart up to, but not including, windowStart +
    // windowBytes; an offset outside that range needs a new read.
    if (offset < s->windowStart || offset >= s->windowStart + s->windowBytes) {
        // Up to the end read ahead to, through the window (the readers that follow find
        // their bytes in it); else a window's worth, and a piece as large as that straight
        // to the caller.
        size_t want = s->windowRoom;
        bool ahead = false;
        if (s->readAheadEnd > offset) {
            const uint64_t rest = s->readAheadEnd - offset;
            // With readAheadEnd 5000 and offset 2000, 3000 bytes are wanted, unless kLargestWindow
            // is smaller.
            want = rest < WindowedFileSource::kLargestWindow ? size_t(rest)
                                                             : WindowedFileSource::kLargestWindow;
            ahead = true;
        }
        if (want > s->windowHeld) {
            // The new buffer is allocated before the old one is freed, so a failure leaves a
            // usable window and only shortens the read. The old bytes need no copying because the
            // window is refilled below.
            unsigned char* larger = new (std::nothrow) unsigned char[want];
            if (larger) {
                delete[] s->window;
                s->window = larger;
                s->windowHeld = want;
            } else {
                want = s->windowHeld;
            }
        }
        // The direct read leaves the window and its range untouched, so they still match each
        // other.
        if (!ahead && n >= want) return readFileAt(s->file, out, n, offset);
        s->windowStart = offset;
        s->windowBytes = readFileAt(s->file, s->window, want, offset);
        if (s->windowBytes == 0) return 0;
    }
    // With a window of 400 bytes from 1000, a request for 200 at 1300 gets the 100 that are left;
    // sourceRead then asks for the rest.
    const size_t held = size_t(s->windowStart + s->windowBytes - offset);
    const size_t take = n < held ? n : held;
    std::memcpy(out, s->window + (offset - s->windowStart), take);
    return take;
}

}  // namespace

bool openWindowedFileSource(WindowedFileSource* s, FILE* f, int64_t fileSize,
                            size_t windowRoom) {
    s->file = f;
    s->windowStart = 0;
    s->windowBytes = 0;
    s->windowRoom = windowRoom ? windowRoom : WindowedFileSource::kWindowBytes;
    s->windowHeld = s->windowRoom;
    s->readAheadEnd = 0;
    s->window = nullptr;
    s->source.read = readWindowedSource;
    s->source.context = s;
    // The size stays 0 until the window exists, so reads after a failed open return 0.
    s->source.size = 0;
    const int64_t size = fileSize >= 0 ? fileSize : sizeOfFile(f);
    if (size < 0) return false;
    s->window = new (std::nothrow) unsigned char[s->windowRoom];
    if (!s->window) return false;
    s->source.size = uint64_t(size);
    return true;
}

// The FILE stays open for the caller. A second call does no harm, since the pointer is null by
// then.
void closeWindowedFileSource(WindowedFileSource* s) {
    delete[] s->window;
    s->window = nullptr;
    s->windowBytes = 0;
}
