// Package builder for tests, fuzz seeds, benchmarks and samples. The layout it writes:
//
//   head (tag, versions, headerSize = nameOffset), folder name with its zero byte,
//   tableBlock, middle bytes (16 GUID-like bytes, one further pattern word, then for
//   G >= 2 the count G and the first G - 1 generation records), generationBlock (word 0 is
//   G for one generation, else the previous record's third word; then the last record
//   (exportCount, nameCount, 0), two version-like words, compressionFlags, chunkCount),
//   tail, name table, gap, import table, gap, export table, gap, export data.
//
// For one generation the pair (exportCount, nameCount) stands 24 bytes behind tableBlock,
// so the summary's generation scan gives a middle of 20 bytes. Only a package whose
// exportCount, nameCount and generation count are all equal is found 4 bytes early; the
// random specs never make one, hand-made specs must not either.
//
// Everything is computed in fixed-width arithmetic from the spec alone, so the same spec
// gives the same bytes on every platform and in the 32-bit Windows build.
#include "upk_builder.h"

#include <libdeflate.h>
#include <lzo/lzo1x.h>

#include <cstring>
#include <random>
#include <set>

namespace {

constexpr uint32_t kPackageTag = 0x9E2A83C1u;
constexpr uint32_t kCompressedFlag = 0x02000000u;
constexpr uint32_t kEngineWord = 0x00002EE3u;
constexpr uint32_t kCookerWord = 0x0000003Fu;
constexpr uint32_t kMiddlePatternWord = 0x4D49444Cu;

void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 24));
}

void setU32(std::vector<uint8_t>& out, uint32_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

uint32_t getU32(const std::vector<uint8_t>& in, uint32_t at) {
    return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 |
           uint32_t(in[at + 3]) << 24;
}

// The package's own bytes where it has gaps: never zero, and tied to the file offset so a
// byte moved to another place shows.
uint8_t gapByte(uint32_t offset) { return uint8_t(0x80u | (offset & 0x7Fu)); }

void putGap(std::vector<uint8_t>& out, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) out.push_back(gapByte(uint32_t(out.size())));
}

enum Layout { kLayoutA, kLayoutB, kLayoutC };

Layout layoutOf(uint16_t fileVersion) {
    if (fileVersion == 805) return kLayoutA;
    return fileVersion > 536 ? kLayoutB : kLayoutC;
}

uint32_t extraWordsOf(Layout layout, const BuiltExport& e) {
    switch (layout) {
    case kLayoutA: return 5;
    case kLayoutB: return 4 + e.countWord;
    default: return e.countWord != 0 ? 5 + 3 * e.countWord : 5 + e.countWord12;
    }
}

uint32_t namesSize(const PackageSpec& spec) {
    uint32_t size = 0;
    for (const BuiltName& n : spec.names)
        size += 12 + uint32_t(n.text.size()) + (n.storeZero ? 1 : 0);
    return size;
}

uint32_t exportsSize(const PackageSpec& spec, Layout layout) {
    uint32_t size = 0;
    for (const BuiltExport& e : spec.exports) size += 52 + 4 * extraWordsOf(layout, e);
    return size;
}

}  // namespace

BuiltPackage buildPackage(const PackageSpec& spec) {
    BuiltPackage built;
    const Layout layout = layoutOf(spec.fileVersion);
    const uint32_t generations = spec.generationCount == 0 ? 1 : spec.generationCount;
    const uint32_t folderLength = uint32_t(spec.folderName.size()) + 1;
    const uint32_t middleSize = 20 + 12 * (generations - 1);
    const uint32_t nameCount = uint32_t(spec.names.size());
    const uint32_t importCount = uint32_t(spec.imports.size());
    const uint32_t exportCount = uint32_t(spec.exports.size());

    built.summarySize = 80 + folderLength + middleSize;
    built.nameOffset = built.summarySize + spec.tailBytes;
    built.importOffset = built.nameOffset + namesSize(spec) + spec.gapAfterNames;
    built.exportOffset = built.importOffset + 28 * importCount + spec.gapAfterImports;
    built.headerEnd = built.exportOffset + exportsSize(spec, layout);
    const uint32_t dataStart = built.headerEnd + spec.gapBeforeData;

    // Serial offsets: back to back in table order, or in reverse table order (export 0's data
    // last) when the spec asks for a layout the repack does not reproduce.
    std::vector<uint32_t> offsets(exportCount);
    uint32_t at = dataStart;
    for (uint32_t k = 0; k < exportCount; ++k) {
        const uint32_t i = spec.exportDataBackToBack ? k : exportCount - 1 - k;
        offsets[i] = at;
        at += uint32_t(spec.exports[i].data.size());
    }
    built.dataOffset = exportCount ? offsets[0] : dataStart;

    std::vector<uint8_t>& out = built.bytes;
    out.reserve(at);
    // Head.
    putU32(out, kPackageTag);
    putU16(out, spec.fileVersion);
    putU16(out, spec.licenseeVersion);
    putU32(out, built.nameOffset);
    putU32(out, folderLength);
    out.insert(out.end(), spec.folderName.begin(), spec.folderName.end());
    out.push_back(0);
    // tableBlock.
    const bool adjusted = spec.fileVersion == 610 && (spec.packageFlags & 0x80000u) != 0;
    putU32(out, spec.packageFlags);
    putU32(out, adjusted ? nameCount + built.nameOffset : nameCount);
    putU32(out, built.nameOffset);
    putU32(out, exportCount);
    putU32(out, built.exportOffset);
    putU32(out, importCount);
    putU32(out, built.importOffset);
    putU32(out, built.headerEnd);   // dependsOffset: where a depends table would begin
    // Middle bytes.
    for (uint32_t i = 0; i < 16; ++i) out.push_back(uint8_t(0x47 + 3 * i));
    putU32(out, kMiddlePatternWord);
    if (generations >= 2) {
        putU32(out, generations);
        for (uint32_t g = 0; g + 1 < generations; ++g) {
            putU32(out, exportCount);
            putU32(out, nameCount);
            if (g + 2 < generations) putU32(out, 0);   // the last one's is word 0 below
        }
    }
    // generationBlock.
    putU32(out, generations == 1 ? 1 : 0);
    putU32(out, exportCount);
    putU32(out, nameCount);
    putU32(out, 0);
    putU32(out, kEngineWord);
    putU32(out, kCookerWord);
    putU32(out, 0);   // compressionFlags
    putU32(out, 0);   // chunkCount
    putGap(out, spec.tailBytes);
    // Name table.
    for (const BuiltName& n : spec.names) {
        putU32(out, uint32_t(n.text.size()) + (n.storeZero ? 1 : 0));
        out.insert(out.end(), n.text.begin(), n.text.end());
        if (n.storeZero) out.push_back(0);
        putU32(out, n.typeWord);
        putU32(out, n.offsetWord);
    }
    putGap(out, spec.gapAfterNames);
    // Import table.
    for (const BuiltImport& im : spec.imports)
        for (int w = 0; w < 7; ++w) putU32(out, uint32_t(im.words[w]));
    putGap(out, spec.gapAfterImports);
    // Export table.
    const int sizeWord = layout == kLayoutA ? 9 : 8;
    for (uint32_t i = 0; i < exportCount; ++i) {
        const BuiltExport& e = spec.exports[i];
        uint32_t words[13];
        for (uint32_t w = 0; w < 13; ++w) words[w] = 0x70000000u ^ (i * 16u + w);
        words[0] = uint32_t(e.classRef);
        words[2] = uint32_t(e.outerRef);
        words[3] = uint32_t(e.objectName);
        words[4] = uint32_t(e.nameNumber);
        if (layout == kLayoutB) words[11] = e.countWord;
        if (layout == kLayoutC) {
            words[10] = e.countWord;
            words[12] = e.countWord12;
        }
        words[sizeWord] = uint32_t(e.data.size());
        words[sizeWord + 1] = offsets[i];
        for (uint32_t w = 0; w < 13; ++w) putU32(out, words[w]);
        const uint32_t extra = extraWordsOf(layout, e);
        for (uint32_t k = 0; k < extra; ++k) putU32(out, 0xE0000000u ^ (i * 256u + k));
    }
    putGap(out, spec.gapBeforeData);
    // Export data, placed at their offsets.
    out.resize(at);
    for (uint32_t i = 0; i < exportCount; ++i)
        if (!spec.exports[i].data.empty())
            std::memcpy(out.data() + offsets[i], spec.exports[i].data.data(),
                        spec.exports[i].data.size());
    return built;
}

namespace {

// One block with the codec into `packed`; its length (0 when the codec fails).
size_t packBlock(const uint8_t* src, uint32_t n, uint32_t method, std::vector<uint8_t>& packed,
                 std::vector<uint8_t>& work, libdeflate_compressor* zlib) {
    if (method == 1) {
        packed.resize(libdeflate_zlib_compress_bound(zlib, n));
        return libdeflate_zlib_compress(zlib, src, n, packed.data(), packed.size());
    }
    packed.resize(n + n / 16 + 64 + 3);
    lzo_uint packedLength = 0;
    lzo1x_1_compress(src, n, packed.data(), &packedLength, work.data());
    return packedLength;
}

}  // namespace

std::vector<uint8_t> compressChunk(const std::vector<uint8_t>& data, uint32_t blockSize,
                                   bool storeBlocks, uint32_t method) {
    if (blockSize == 0) blockSize = 1;
    libdeflate_compressor* zlib = method == 1 ? libdeflate_alloc_compressor(6) : nullptr;
    const uint32_t total = uint32_t(data.size());
    std::vector<uint32_t> packedSizes, plainSizes;
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    std::vector<uint8_t> packed;
    uint32_t pos = 0;
    do {
        const uint32_t n = total - pos < blockSize ? total - pos : blockSize;
        const uint8_t* src = data.data() + pos;
        bool stored = storeBlocks || n == 0;
        if (!stored) {
            const size_t packedLength = packBlock(src, n, method, packed, work, zlib);
            // A block whose two sizes are equal is read as stored, so such output is not
            // usable: the block goes in raw instead.
            if (packedLength == 0 || uint32_t(packedLength) == n) {
                stored = true;
            } else {
                blocks.insert(blocks.end(), packed.begin(), packed.begin() + packedLength);
                packedSizes.push_back(uint32_t(packedLength));
            }
        }
        if (stored) {
            blocks.insert(blocks.end(), src, src + n);
            packedSizes.push_back(n);
        }
        plainSizes.push_back(n);
        pos += n;
    } while (pos < total);
    if (zlib) libdeflate_free_compressor(zlib);

    std::vector<uint8_t> out;
    out.reserve(16 + 8 * packedSizes.size() + blocks.size());
    putU32(out, kPackageTag);
    putU32(out, blockSize);
    putU32(out, uint32_t(blocks.size()));
    putU32(out, total);
    for (size_t b = 0; b < packedSizes.size(); ++b) {
        putU32(out, packedSizes[b]);
        putU32(out, plainSizes[b]);
    }
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

CompressedPackage compressPackage(const BuiltPackage& plain, const CompressOptions& options) {
    CompressedPackage result;
    const std::vector<uint8_t>& in = plain.bytes;
    const uint32_t folderLength = getU32(in, 12);
    const uint32_t table = 16 + folderLength;
    const uint32_t nameOffset = getU32(in, table + 8);
    const uint32_t generation = plain.summarySize - 32;
    const uint32_t chunkSize = options.chunkSize ? options.chunkSize : 1;
    // The engine's layout: the chunks begin right behind the summary (the tail is in them).
    const uint32_t start = options.engineLayout ? plain.summarySize : nameOffset;
    const uint32_t body = uint32_t(in.size()) - start;
    const uint32_t chunkCount = (body + chunkSize - 1) / chunkSize;
    result.chunkCount = chunkCount;

    // The plain form: extra flag bits set, dependsOffset where the compressed form's header
    // copy must stop so that exactly the tail is copied.
    result.plain = in;
    const uint32_t flags = getU32(in, table) | options.extraFlags;
    const uint32_t dependsOffset =
        options.engineLayout ? getU32(in, table + 28) : nameOffset + 16 * chunkCount;
    setU32(result.plain, table, flags);
    setU32(result.plain, table + 28, dependsOffset);

    // The compressed form: summary up to generationBlock, chunk table, tail, chunk data.
    std::vector<uint8_t>& out = result.bytes;
    out.assign(in.begin(), in.begin() + plain.summarySize);
    setU32(out, table, flags | kCompressedFlag);
    setU32(out, table + 28, dependsOffset);
    setU32(out, generation + 24, options.compressionFlags);
    setU32(out, generation + 28, chunkCount);
    const uint32_t tableAt = uint32_t(out.size());
    out.resize(tableAt + 16 * chunkCount);
    out.insert(out.end(), in.begin() + plain.summarySize, in.begin() + start);
    const uint32_t method = options.compressionFlags == 1 ? 1 : 2;
    for (uint32_t i = 0; i < chunkCount; ++i) {
        const uint32_t from = start + i * chunkSize;
        const uint32_t size = in.size() - from < chunkSize ? uint32_t(in.size()) - from : chunkSize;
        const std::vector<uint8_t> bytes(in.begin() + from, in.begin() + from + size);
        bool stored = options.storeChunks || (options.alternateChunks && i % 2 == 0);
        std::vector<uint8_t> packed;
        if (!stored) {
            packed = compressChunk(bytes, options.blockSize, options.storeBlocks, method);
            // Equal sizes would read as a stored chunk; store it then.
            if (packed.size() == bytes.size()) stored = true;
        }
        const std::vector<uint8_t>& data = stored ? bytes : packed;
        const uint32_t entry = tableAt + 16 * i;
        setU32(out, entry, from);
        setU32(out, entry + 4, size);
        setU32(out, entry + 8, uint32_t(out.size()));
        setU32(out, entry + 12, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return result;
}

std::vector<uint8_t> moddingToolForm(const std::vector<uint8_t>& compressed, uint32_t tableAt,
                                     uint32_t chunkCount, bool marker) {
    std::vector<uint8_t> out = compressed;
    for (uint32_t i = 0; i < chunkCount; ++i) {
        const uint32_t entry = tableAt + 16 * i;
        if (getU32(out, entry + 4) == getU32(out, entry + 12)) continue;
        const uint32_t stream = getU32(out, entry + 8);
        const uint32_t payload = getU32(out, stream + 8);
        uint32_t blocks = 0, sum = 0;
        do sum += getU32(out, stream + 16 + 8 * blocks++);
        while (sum < payload);
        setU32(out, entry + 12, 16 + blocks * 131072u + payload);
    }
    if (marker) {
        putU32(out, 0);
        putU32(out, 1);
        for (char c : {'L', 'E', 'C', 'L'}) out.push_back(uint8_t(c));
    }
    return out;
}

namespace {

// Draws written out by hand: std::mt19937's outputs are fixed by the standard, the library's
// distributions are not.
struct Draw {
    std::mt19937 rng;
    uint32_t below(uint32_t n) { return n ? uint32_t(rng() & 0xFFFFFFFFu) % n : 0; }
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

// Letters, then the name's index in decimal: unique even where letter case does not count,
// and never a reserved device name.
std::string randomName(Draw& d, uint32_t index) {
    std::string text;
    for (;;) {
        text.clear();
        const uint32_t letters = d.between(1, 8);
        for (uint32_t i = 0; i < letters; ++i) {
            const uint32_t c = d.below(52);
            text.push_back(char(c < 26 ? 'a' + c : 'A' + (c - 26)));
        }
        std::string lower = text;
        for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower != "com" && lower != "lpt") break;
    }
    text += std::to_string(index);
    return text;
}

}  // namespace

PackageSpec randomPackageSpec(uint32_t seed, uint32_t maxExports) {
    Draw d{std::mt19937(seed)};
    PackageSpec spec;
    static const uint16_t kVersions[] = {805, 805, 806, 868, 537, 610, 536, 491};
    spec.fileVersion = kVersions[d.below(8)];
    spec.licenseeVersion = uint16_t(d.below(64));
    spec.packageFlags = d.below(0x1000000u) & ~0x80000u;
    if (spec.fileVersion == 610 && d.chance(70)) spec.packageFlags |= 0x80000u;
    spec.folderName = d.chance(50) ? "None" : randomName(d, d.below(100));
    spec.generationCount = d.chance(25) ? d.between(2, 3) : 1;
    if (d.chance(30)) spec.tailBytes = d.between(1, 24);
    if (d.chance(25)) spec.gapAfterNames = d.between(1, 16);
    if (d.chance(25)) spec.gapAfterImports = d.between(1, 16);
    if (d.chance(30)) spec.gapBeforeData = d.between(1, 40);
    spec.exportDataBackToBack = true;

    const uint32_t exportCount = d.between(1, maxExports ? maxExports : 1);
    const uint32_t importCount = d.between(1, 4);
    uint32_t nameCount = d.between(importCount + 1, importCount + 2 + exportCount);
    // exportCount == nameCount == generation count would let the scan stop early.
    if (nameCount == exportCount && exportCount == spec.generationCount) ++nameCount;
    for (uint32_t i = 0; i < nameCount; ++i) {
        BuiltName n;
        n.text = randomName(d, i);
        n.storeZero = d.chance(85);
        n.typeWord = d.chance(50) ? 0x10u : uint32_t(d.rng());
        n.offsetWord = d.chance(50) ? 0u : uint32_t(d.rng());
        spec.names.push_back(n);
    }
    // Imports are classes: their object names are the first importCount names.
    for (uint32_t i = 0; i < importCount; ++i) {
        BuiltImport im;
        im.words[0] = int32_t(d.below(nameCount));
        im.words[1] = 0;
        im.words[2] = int32_t(d.below(nameCount));
        im.words[3] = 0;
        im.words[4] = 0;
        im.words[5] = int32_t(i);
        im.words[6] = int32_t(d.below(3));
        spec.imports.push_back(im);
    }
    const bool layoutB = spec.fileVersion != 805 && spec.fileVersion > 536;
    const bool layoutC = spec.fileVersion <= 536;
    // Each export's directory, as name indices and numbers (names differ even without
    // regard to case, so equal keys are exactly equal paths).
    std::vector<uint32_t> depth(exportCount, 0);
    std::vector<std::string> dirKey(exportCount);
    std::set<std::string> keys;
    for (uint32_t i = 0; i < exportCount; ++i) {
        BuiltExport e;
        const uint32_t kind = d.below(10);
        if (kind == 0) e.classRef = 0;
        else if (kind == 1 && i > 0) e.classRef = int32_t(d.below(i) + 1);
        else e.classRef = -int32_t(d.below(importCount) + 1);
        e.objectName = int32_t(d.between(importCount, nameCount - 1));
        e.nameNumber = d.chance(60) ? 0 : int32_t(d.between(1, 4));
        if (i > 0 && d.chance(60)) {
            const uint32_t outer = d.below(i);
            if (depth[outer] < 2) {
                e.outerRef = int32_t(outer + 1);
                depth[i] = depth[outer] + 1;
                const BuiltExport& o = spec.exports[outer];
                dirKey[i] = dirKey[outer] + std::to_string(o.objectName) + "_" +
                            std::to_string(o.nameNumber) + "/";
            }
        }
        const int32_t className = e.classRef > 0   ? spec.exports[e.classRef - 1].objectName
                                  : e.classRef < 0 ? -e.classRef - 1
                                                   : -1;
        // Paths must differ: bump the number until this one does.
        for (;;) {
            const std::string key = dirKey[i] + std::to_string(e.objectName) + "_" +
                                    std::to_string(e.nameNumber) + "." +
                                    std::to_string(className);
            if (keys.insert(key).second) break;
            ++e.nameNumber;
        }
        if (layoutB) e.countWord = d.below(4);
        if (layoutC) {
            e.countWord = d.chance(50) ? 0 : d.between(1, 2);
            e.countWord12 = d.below(4);
        }
        const uint32_t size = d.chance(15) ? 0 : d.chance(10) ? d.between(200, 3000) : d.between(1, 200);
        e.data.resize(size);
        for (uint32_t b = 0; b < size; ++b) e.data[b] = uint8_t(d.rng() >> 24);
        spec.exports.push_back(std::move(e));
    }
    return spec;
}

std::vector<uint8_t> compressWholeFile(const std::vector<uint8_t>& package, uint32_t method,
                                       uint32_t blockSize, bool storeBlocks) {
    return compressChunk(package, blockSize, storeBlocks, method);
}

// --- Bulk data inside exports --------------------------------------------------------------

void setBulkDataOffsets(BuiltPackage* package, const PackageSpec& spec,
                        const std::vector<BuiltBulkData>& headers) {
    std::vector<uint32_t> offsets(spec.exports.size());
    uint32_t at = package->dataOffset;
    for (size_t i = 0; i < spec.exports.size(); ++i) {
        offsets[i] = at;
        at += uint32_t(spec.exports[i].data.size());
    }
    for (const BuiltBulkData& h : headers) {
        if (h.exportIndex >= offsets.size()) continue;
        const uint32_t where = offsets[h.exportIndex] + h.at;
        if (uint64_t(where) + 16 > package->bytes.size()) continue;
        uint32_t value;
        if (h.offset >= 0)
            value = uint32_t(h.offset);
        else if (h.targetExport >= 0 && size_t(h.targetExport) < offsets.size())
            value = offsets[size_t(h.targetExport)] + h.targetAt;
        else
            value = where + 16;
        setU32(package->bytes, where, h.flags);
        setU32(package->bytes, where + 4, uint32_t(h.elementCount));
        setU32(package->bytes, where + 8, uint32_t(h.sizeOnDisk));
        setU32(package->bytes, where + 12, value);
    }
}

std::vector<uint8_t> textureWithMips(uint32_t seed, uint32_t size,
                                     const std::vector<uint8_t>& properties, bool lzo,
                                     std::vector<BuiltBulkData>* headers) {
    headers->clear();
    std::mt19937 draw(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    const size_t lead = properties.size() < size / 4 ? properties.size() : size / 4;
    out.insert(out.end(), properties.begin(), properties.begin() + lead);
    // The largest level: a square whose bytes take about half of what is left.
    uint32_t side = 4;
    while (uint64_t(side) * 2 * side * 2 <= (size - out.size()) / 2) side *= 2;
    for (; side >= 4; side /= 2) {
        // DXT-like blocks: a few colours in runs, compressible but not trivially.
        std::vector<uint8_t> level(size_t(side) * side);
        uint8_t colour = uint8_t(draw());
        for (size_t i = 0; i < level.size(); ++i) {
            if (draw() % 8 == 0) colour = uint8_t(draw());
            level[i] = uint8_t(colour ^ (i % 4 == 3 ? uint8_t(draw() & 3) : 0));
        }
        std::vector<uint8_t> payload = lzo ? compressChunk(level, 131072, false, 2) : level;
        if (out.size() + 16 + payload.size() + 8 > size) continue;   // a smaller level may fit
        BuiltBulkData h;
        h.at = uint32_t(out.size());
        h.flags = lzo ? 0x10 : 0;
        h.elementCount = int32_t(level.size());
        h.sizeOnDisk = int32_t(payload.size());
        headers->push_back(h);
        out.resize(out.size() + 16, 0);   // the header, filled in once laid out
        out.insert(out.end(), payload.begin(), payload.end());
        putU32(out, side);
        putU32(out, side);
    }
    for (size_t i = 0; out.size() < size; ++i)
        out.push_back(properties.empty() ? uint8_t(0) : properties[i % properties.size()]);
    return out;
}
