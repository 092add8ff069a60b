// Bulk data headers inside an export's serial data. Textures' mip levels, sounds and other
// large payloads are stored as a 16-byte header of four little-endian words (flags,
// elementCount, sizeOnDisk, offsetInFile), usually with the payload right behind it. The
// engine writes `offsetInFile` as the payload's absolute position in the uncompressed
// package: for an inline payload, the header's own end. Nothing in the package lists these
// headers, so they are found by their shape; this file finds them and says which ones
// point at their payload. Moving them to a new layout: bulk_data_rewrite.h.
#ifndef KESTRUNE_BULK_DATA_SCAN_H
#define KESTRUNE_BULK_DATA_SCAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kBulkHeaderSize = 16;
constexpr uint32_t kBulkOtherFile = 0x01;   // payload in another file: never touched
constexpr uint32_t kBulkInPackage = 0x40;   // payload elsewhere in this same package
constexpr uint32_t kBulkCompressed = 0x02 | 0x10 | 0x80 | 0x100;   // zlib, LZO, LZX, encrypted
constexpr uint32_t kBulkUnused = 0x20;      // no payload
// Every flag bit the engine knows (other file, zlib, LZO, unused, in package, LZX,
// encrypted LZO). A word with any other bit set is not a header's flags.
constexpr uint32_t kBulkKnownFlags = 0x1F3;

// A compressed payload is a compressed stream: it begins with the package tag.
constexpr uint32_t kBulkStreamTag = 0x9E2A83C1;
// The least export position of another package that a header is taken to have been
// written for (every package's summary and tables come first).
constexpr uint32_t kBulkForeignLeast = 256;

// Where one export's bytes lie in their package, and where the package's export data lie
// (from the first export's first byte to the last one's end), all absolute positions.
struct BulkDataScope {
    uint64_t exportOffset;
    uint64_t dataBegin;
    uint64_t dataEnd;
};

enum BulkHeaderKind : uint8_t {
    kBulkOwnPayload,    // inline, offsetInFile is its own end where the export lies
    kBulkOtherBase,     // inline, offsetInFile is its own end only for another export position
    kBulkElsewhere,     // flag 0x40: points into the package's export data outside itself
};

struct BulkDataHeader {
    uint32_t position;       // the header's first byte, within the export's bytes
    uint32_t flags;
    int32_t elementCount;
    int32_t sizeOnDisk;
    uint32_t offsetInFile;   // as stored
    BulkHeaderKind kind;
    bool inExportData;       // offsetInFile (and the payload's size) lies in the export data
    int64_t base;            // inline kinds: offsetInFile - position - 16, the export position
                             // under which the header points at its own end
    bool chainable;          // kBulkOtherBase with the evidence a header of a chain needs:
                             // a payload (beginning with the tag when compressed) and a base
                             // of at least kBulkForeignLeast
};

// The 16 bytes at `pos` read as a header, or false when they cannot be one. A plausible
// header has only known flag bits and not 0x01, elementCount and sizeOnDisk >= 0, a stored
// (uncompressed) payload's size a multiple of its elementCount (0 for none), and:
//   inline (no 0x40): sizeOnDisk within the rest of the export and offsetInFile at least
//     its own end measured from position 0 (base >= 0); `inExportData` tells whether the
//     payload's range lies inside the scope's export data;
//   0x40: offsetInFile + sizeOnDisk inside the scope's export data.
// One that does not point at its own end must show more (bulk_data_scan.cpp): a position
// below 2^31, a payload with elements, no 0x20, the tag at a compressed inline payload's
// start, and not every word a multiple of 256.
bool readBulkDataHeader(const uint8_t* bytes, size_t size, size_t pos, const BulkDataScope& scope,
                        BulkDataHeader* out);

// Every header of the export, in position order and none overlapping another: those that
// point at their own payload are taken first, then chainable ones (pointing into the export
// data, or with `anyBase` anywhere: an export taken from another package), then the others
// that point into the export data; in each group by position, a candidate overlapping one
// taken before is dropped.
// Returns the number found (0 when there is no room for a header). `out` is replaced.
uint32_t scanBulkDataHeaders(const uint8_t* bytes, size_t size, const BulkDataScope& scope,
                             bool anyBase, std::vector<BulkDataHeader>* out);

// What a checker counts for one export as it lies in its package.
struct BulkDataCheck {
    uint32_t headers;        // plausible inline headers pointing into the export data
    uint32_t stale;          // of those, the ones whose offsetInFile is not their own end
    uint32_t firstStale;     // position of the first stale one within the export (0 if none)
    uint32_t firstStaleOffset;   // its offsetInFile
};

// Counts the export's inline headers and the stale ones among them (0x40 headers are not
// counted: their payload lies elsewhere by design). Returns `stale`.
uint32_t checkBulkDataOffsets(const uint8_t* bytes, size_t size, const BulkDataScope& scope,
                              BulkDataCheck* out);

#endif
