// The bytes the summary and table readers read: a package's uncompressed form, wherever it
// comes from. An open file is one source (fileSource); a compressed package's form assembled
// in memory from the few chunks or blocks a reading needs is another (decompress/
// table_image.h). The readers only ask for bytes at an offset, so both take the same code.
#ifndef KESTRUNE_PACKAGE_SOURCE_H
#define KESTRUNE_PACKAGE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PackageSource {
    // Copies up to `n` bytes at `offset` to `out` and returns how many: fewer when the
    // source's piece at `offset` ends first (ask again at the next offset), 0 at the end of
    // the bytes or when they cannot be had.
    size_t (*read)(void* context, uint64_t offset, void* out, size_t n);
    void* context;
    uint64_t size;   // the bytes the source holds
};

// `n` bytes at `offset`, read piece by piece: the number copied (fewer only at the end or on
// a failure).
size_t sourceRead(const PackageSource* source, uint64_t offset, void* out, size_t n);

// An open stream as a source whose offset 0 is the stream's byte `base`. The stream is read
// through its own position (one seek only where a read does not follow the last one), so
// that a reader over it leaves the stream behind the last byte it read, as readers of the
// stream always did.
struct FileSource {
    PackageSource source;
    FILE* file;
    uint64_t base;
    uint64_t filePos;   // where the stream stands (UINT64_MAX: unknown)
};
// False when the stream's size cannot be had or base lies beyond it.
bool openFileSource(FileSource* s, FILE* f, uint64_t base);
// Sets the stream to source offset `pos`: 0, or -1.
int placeFileSource(FileSource* s, uint64_t pos);

// An open file read with positioned reads (platform's readFileAt) through a window of
// kWindowBytes: a reading of the tables, which asks for them in order in pieces of a few
// kilobytes, costs one system read for each window's worth instead of a seek and a read for
// each piece. The stream's own position is neither used nor moved. For readers that are done
// with the file afterwards (a table-only open).
struct WindowedFileSource {
    static constexpr size_t kWindowBytes = 32 * 1024;
    static constexpr size_t kLargestWindow = 16u << 20;
    PackageSource source;
    FILE* file;
    uint64_t windowStart;
    size_t windowBytes;   // bytes held from windowStart (0: none)
    size_t windowRoom;    // the window's size
    size_t windowHeld;    // the room `window` has (grown for a read ahead)
    // Where the bytes a reader wants next are known to end (0: not known): a window read
    // before it reaches exactly there (up to kLargestWindow), so that the tables of a
    // package, once its summary says where they end, cost one read and no bytes beyond.
    uint64_t readAheadEnd;
    unsigned char* window;
};
// False when the file's size cannot be had or the window cannot be made. `fileSize`: the
// file's size when the caller has it (-1: asked of the file); `windowRoom`: a smaller
// window for a reader that needs only the first bytes.
bool openWindowedFileSource(WindowedFileSource* s, FILE* f, int64_t fileSize = -1,
                            size_t windowRoom = WindowedFileSource::kWindowBytes);
void closeWindowedFileSource(WindowedFileSource* s);

#endif
