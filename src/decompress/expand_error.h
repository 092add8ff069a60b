// Why an expansion of a compressed package failed: what was found, and where (the chunk, the
// block, the codec), so a caller can say it in a line of its own.
#ifndef KESTRUNE_EXPAND_ERROR_H
#define KESTRUNE_EXPAND_ERROR_H

#include <cstddef>
#include <cstdint>

#include "codec/stream_decode.h"
#include "package/title_layout.h"

enum ExpandFailure : int {
    kExpandOk = 0,
    kExpandNotPackage,      // neither a package nor a whole-file stream
    kExpandRefusedMethod,   // compressed with a codec that is not decoded (method says which)
    kExpandDamaged,         // a stream does not decode (stream says how, chunk and block where)
    kExpandBadChunk,        // a chunk table entry places its chunk beyond the file, or its
                            // decoded size is not the entry's (chunk, expected, found); chunk
                            // -1: the table itself ends beyond the file
    kExpandSizeFile,        // the .uncompressed_size file beside it disagrees or is unreadable
                            // (expected: what it says, found: the stream's size)
    kExpandTooLarge,        // the uncompressed form would reach 2 GiB
    kExpandRead,
    kExpandWrite,
    kExpandNoMemory,
    kExpandEncrypted,       // a title's encrypted tables (fileVersion, licenseeVersion say which)
};

struct ExpandError {
    ExpandFailure failure = kExpandOk;
    uint32_t method = 0;       // the codec concerned (a refused one: its number); 0 unknown
    int64_t chunk = -1;        // chunk index from 0, or -1 (whole-file stream, or none)
    StreamError stream;        // stream.block: block index from 0, or -1
    uint64_t expected = 0;
    uint64_t found = 0;
    bool sizeFileUnreadable = false;
    LayoutRefusal refusal = LayoutRefusal::kNone;   // why a title layout's package is refused
    uint16_t fileVersion = 0;
    uint16_t licenseeVersion = 0;
};

// The codec's name for messages: "zlib", "LZO", "LZX"; null for any other number.
const char* codecName(uint32_t method);

// One line for the error, without line end, for instance "damaged zlib data in chunk 2,
// block 5" (chunks and blocks counted from 1), "compressed with LZX (4), which kestrune does
// not decode", "compressed with Oodle (0x400), which kestrune cannot decode", "its tables are
// encrypted (version 868, licensee 29), which kestrune does not read", "unknown compression
// method 0x100". `sizeFileName` names the
// .uncompressed_size file in its message (may be null). Returns the text's length; the text
// is cut to fit `room`.
size_t formatExpandError(const ExpandError* error, const char* sizeFileName, char* out,
                         size_t room);

#endif
