// Messages of a failed expansion, see expand_error.h.
#include "decompress/expand_error.h"

#include <cinttypes>
#include <cstdio>

// Turns an ExpandError into one line of text in the caller's buffer, without allocating.
// formatExpandError first prepares the place and the codec name, then lets the failure choose the
// message; which other fields are read depends on that failure.
const char* codecName(uint32_t method) {
    switch (method) {
    case kCodecZlib: return "zlib";
    case kCodecLzo: return "LZO";
    case kCodecLzx: return "LZX";
    // Null leaves the wording to the caller: formatExpandError puts "compressed" in its place.
    default: return nullptr;
    }
}

namespace {

// "chunk 3, block 5" / "block 5" / "chunk 3" / "", counted from 1.
void placeText(const ExpandError* e, char* out, size_t room) {
    // With both indices negative no branch below writes, yet the caller still prints this text.
    out[0] = 0;
    // The texts start with a space because they are appended directly to "data": chunk 1 and block
    // 4 give " in chunk 2, block 5".
    if (e->chunk >= 0 && e->stream.block >= 0)
        std::snprintf(out, room, " in chunk %" PRId64 ", block %" PRId64, e->chunk + 1,
                      e->stream.block + 1);
    else if (e->chunk >= 0)
        std::snprintf(out, room, " in chunk %" PRId64, e->chunk + 1);
    else if (e->stream.block >= 0)
        std::snprintf(out, room, " in block %" PRId64, e->stream.block + 1);
}

}  // namespace

size_t formatExpandError(const ExpandError* e, const char* sizeFileName, char* out,
                         size_t room) {
    if (room == 0) return 0;
    char place[64];
    placeText(e, place, sizeof place);
    const char* codec = codecName(e->method);
    const char* sizeFile = sizeFileName ? sizeFileName : "the .uncompressed_size file";
    int n = 0;
    switch (e->failure) {
    case kExpandOk: n = std::snprintf(out, room, "no error"); break;
    case kExpandNotPackage:
        n = std::snprintf(out, room, "not a package: its summary cannot be read (too short "
                                     "or damaged)");
        break;
    case kExpandRefusedMethod:
        if (e->refusal == LayoutRefusal::kOodle)
            n = std::snprintf(out, room, "compressed with Oodle (0x%" PRIx32 "), which kestrune "
                              "cannot decode", e->method);
        else if (e->method == kCodecLzx)
            n = std::snprintf(out, room, "compressed with LZX (4), which kestrune does not "
                                         "decode");
        else
            n = std::snprintf(out, room, "unknown compression method 0x%" PRIx32, e->method);
        break;
    case kExpandDamaged:
        if (e->stream.fault == kStreamDamagedBlock)
            n = std::snprintf(out, room, "damaged %s data%s", codec ? codec : "compressed",
                              place);
        else
            n = std::snprintf(out, room, "damaged %s data%s: %s", codec ? codec : "compressed",
                              place, streamFaultText(e->stream.fault));
        break;
    case kExpandBadChunk:
        if (e->chunk < 0)
            n = std::snprintf(out, room, "damaged chunk table: it ends beyond the end of the "
                                         "file");
        else if (e->expected != e->found)
            n = std::snprintf(out, room, "damaged chunk table: chunk %" PRId64 " decodes to "
                              "%" PRIu64 " bytes, its entry says %" PRIu64,
                              e->chunk + 1, e->found, e->expected);
        else
            n = std::snprintf(out, room, "damaged chunk table: chunk %" PRId64 " lies beyond "
                              "the end of the file", e->chunk + 1);
        break;
    case kExpandSizeFile:
        if (e->sizeFileUnreadable)
            n = std::snprintf(out, room, "%s does not hold a size in decimal", sizeFile);
        else
            n = std::snprintf(out, room, "%s says %" PRIu64 " bytes, but the package "
                              "expands to %" PRIu64 " bytes", sizeFile, e->expected, e->found);
        break;
    case kExpandTooLarge:
        n = std::snprintf(out, room, "its uncompressed form would reach 2 GiB");
        break;
    case kExpandRead: n = std::snprintf(out, room, "the package cannot be read"); break;
    case kExpandWrite: n = std::snprintf(out, room, "the uncompressed form cannot be written"); break;
    case kExpandNoMemory: n = std::snprintf(out, room, "not enough memory"); break;
    case kExpandEncrypted:
        n = std::snprintf(out, room, "its tables are encrypted (version %u, licensee %u), "
                          "which kestrune does not read", unsigned(e->fileVersion),
                          unsigned(e->licenseeVersion));
        break;
    }
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return size_t(n) < room ? size_t(n) : room - 1;
}
