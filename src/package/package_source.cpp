// Sources of a package's bytes, see package_source.h.
#include "package/package_source.h"

#include "platform/platform.h"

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
