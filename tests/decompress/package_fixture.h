// Compressed packages for the decompression tests: built packages with enough export data for
// several small chunks, the chunk layout that splits them finely, and the positions of the
// summary's fields in a built package.
#ifndef KESTRUNE_TEST_PACKAGE_FIXTURE_H
#define KESTRUNE_TEST_PACKAGE_FIXTURE_H

#include "decompress/chunk_fixture.h"
#include "upk_builder.h"

inline uint32_t wordAt(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline void setWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A random well-formed package with a header tail, each export grown by firstSize +
// sizeStep x its index bytes of pattern.
inline BuiltPackage grownPackage(uint32_t seed, uint32_t maxExports, uint32_t tailBytes,
                                 size_t firstSize, size_t sizeStep) {
    PackageSpec spec = randomPackageSpec(seed, maxExports);
    spec.tailBytes = tailBytes;
    for (size_t i = 0; i < spec.exports.size(); ++i) {
        const std::vector<uint8_t> more = patternBytes(firstSize + sizeStep * i, seed + uint32_t(i));
        spec.exports[i].data.insert(spec.exports[i].data.end(), more.begin(), more.end());
    }
    return buildPackage(spec);
}

// Chunks of 8 KiB in blocks of 2 KiB.
inline CompressOptions smallChunks() {
    CompressOptions o;
    o.chunkSize = 8192;
    o.blockSize = 2048;
    return o;
}

inline size_t tableBlockAt(const BuiltPackage& p) { return 16 + wordAt(p.bytes, 12); }
inline size_t generationBlockAt(const BuiltPackage& p) { return p.summarySize - 32; }
inline size_t chunkEntryAt(const BuiltPackage& p, uint32_t i) { return p.summarySize + 16 * i; }

#endif
