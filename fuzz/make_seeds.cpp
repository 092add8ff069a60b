// Writes the seed corpora of the fuzz targets from the package builder: small packages of
// every export layout (A, B, C), the adjusted name count, tails and gaps, chunk-compressed
// forms (compressed, stored and mixed chunks and blocks), single chunks for the decoder,
// repack inputs (package info file plus export files), and a few packages whose names try
// to leave the destination. Deterministic: the same files on every run.
//
//   fuzz_make_seeds CORPUS_DIR      (writes CORPUS_DIR/{header,chunk,unpack,repack,
//                                    zlib_stream,whole_file,patch,compress}/)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "repack_input.h"
#include "upk_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMostDataBytes = 48;   // per export, so that every seed stays a few KB

bool save(const fs::path& file, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(file.string().c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void trim(PackageSpec& spec, size_t mostExports) {
    if (spec.exports.size() > mostExports) spec.exports.resize(mostExports);
    for (BuiltExport& e : spec.exports) {
        if (e.data.size() > kMostDataBytes) e.data.resize(kMostDataBytes);
        if (e.outerRef > int32_t(spec.exports.size())) e.outerRef = 0;
        if (e.classRef > int32_t(spec.exports.size())) e.classRef = 0;
    }
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i % 7 < 4) ? uint8_t('A' + i % 5) : uint8_t(x >> 24);
    }
    return out;
}

// Names 0 None, 1 Core, 2 Class, 3 Texture2D, 4 Wood, 5 Env, 6 Materials; import 0 is the
// class Texture2D; exports Env, Env\Materials, Env\Materials\Wood_1.Texture2D, Wood.Class.
PackageSpec basicSpec(uint16_t fileVersion) {
    PackageSpec spec;
    spec.fileVersion = fileVersion;
    for (const char* n : {"None", "Core", "Class", "Texture2D", "Wood", "Env", "Materials"})
        spec.names.push_back(BuiltName{n});
    BuiltImport texture;
    texture.words[2] = 2;   // className: Class
    texture.words[5] = 3;   // objectName: Texture2D
    spec.imports.push_back(texture);
    BuiltExport env;
    env.objectName = 5;
    env.data = pattern(20, 1);
    BuiltExport materials;
    materials.objectName = 6;
    materials.outerRef = 1;
    materials.data = pattern(12, 2);
    BuiltExport wood;
    wood.objectName = 4;
    wood.nameNumber = 2;
    wood.classRef = -1;
    wood.outerRef = 2;
    wood.data = pattern(40, 3);
    BuiltExport plain;
    plain.objectName = 4;
    spec.exports = {env, materials, wood, plain};
    return spec;
}

// Exports whose names try to climb out of the destination or name a root or a device.
PackageSpec escapingSpec(int variant) {
    PackageSpec spec = basicSpec(805);
    const char* tricks[] = {"..", "C:", "", ".", "CON", "a/../../b", "..\\..\\x", "name. "};
    spec.names.push_back(BuiltName{tricks[variant % 8]});   // index 7
    spec.names.push_back(BuiltName{"canary"});              // index 8
    spec.names.push_back(BuiltName{"bin"});                 // index 9
    BuiltImport bin;
    bin.words[2] = 2;
    bin.words[5] = 9;
    spec.imports.push_back(bin);   // import 1: the class "bin"
    BuiltExport up;
    up.objectName = 7;
    up.data = pattern(8, 9);
    BuiltExport target;
    target.objectName = 8;
    target.outerRef = int32_t(spec.exports.size()) + 1;   // the export just added
    target.classRef = -2;
    target.data = pattern(16, 10);
    spec.exports.push_back(up);
    spec.exports.push_back(target);
    return spec;
}

std::vector<PackageSpec> packageSpecs() {
    std::vector<PackageSpec> specs;
    for (uint16_t version : {805, 806, 537, 536, 300}) specs.push_back(basicSpec(version));
    {   // layout B and C records of differing lengths
        PackageSpec b = basicSpec(806);
        b.exports[1].countWord = 3;
        specs.push_back(b);
        PackageSpec c = basicSpec(536);
        c.exports[0].countWord = 2;
        c.exports[2].countWord12 = 3;
        specs.push_back(c);
    }
    {   // the adjusted name count of version 610
        PackageSpec s = basicSpec(610);
        s.packageFlags = 0x80000;
        specs.push_back(s);
    }
    {   // tail, gaps between the pieces, more generation records, exports out of order
        PackageSpec s = basicSpec(805);
        s.tailBytes = 12;
        s.gapAfterNames = 8;
        s.gapAfterImports = 4;
        s.gapBeforeData = 16;
        s.generationCount = 3;
        s.folderName = "";
        specs.push_back(s);
        PackageSpec t = basicSpec(537);
        t.exportDataBackToBack = false;
        t.names[0].storeZero = false;
        specs.push_back(t);
    }
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        PackageSpec s = randomPackageSpec(seed, 8);
        trim(s, 8);
        specs.push_back(s);
    }
    return specs;
}

std::vector<CompressOptions> compressVariants() {
    std::vector<CompressOptions> variants;
    CompressOptions small;
    small.chunkSize = 128;
    small.blockSize = 64;
    variants.push_back(small);
    CompressOptions stored = small;
    stored.storeChunks = true;
    variants.push_back(stored);
    CompressOptions mixed = small;
    mixed.alternateChunks = true;
    mixed.storeBlocks = true;
    variants.push_back(mixed);
    CompressOptions other = small;
    other.compressionFlags = 1;   // refused: not LZO
    variants.push_back(other);
    return variants;
}

// The package info file as the unpack writes it: the package's own bytes up to export 0's
// data (the builder lays the header out without gaps, so these are the header's bytes).
std::vector<uint8_t> infoFileOf(const BuiltPackage& built) {
    const size_t end = built.dataOffset < built.bytes.size() ? built.dataOffset : built.bytes.size();
    return std::vector<uint8_t>(built.bytes.begin(), built.bytes.begin() + end);
}

std::vector<uint8_t> repackInput(const PackageSpec& spec, const BuiltPackage& built, int style) {
    std::vector<RepackEntry> entries;
    for (size_t i = 0; i < spec.exports.size(); ++i) {
        if (style == 2 && i == 1) continue;   // one export file missing
        RepackEntry e;
        e.kind = (style == 1 || i % 2 == 1) ? kEntryFallback : kEntryNatural;
        e.exportNumber = uint16_t(i + 1);
        std::vector<uint8_t> content(spec.exports[i].data);
        e.content.swap(content);
        if (style == 3) e.content.resize(e.content.size() + 5, 0x5A);   // files grown
        entries.push_back(e);
    }
    return encodeRepackInput(infoFileOf(built), entries);
}

// A patch input: the package, then a mod folder of changed exports (under their natural or
// fallback names), by style: 1 also a file that matches no export, 2 also the package info
// file, 3 every export emptied.
std::vector<uint8_t> patchInput(const PackageSpec& spec, const BuiltPackage& built, int style) {
    std::vector<RepackEntry> entries;
    for (size_t i = 0; i < spec.exports.size(); ++i) {
        if (style != 3 && i % 2 == 0) continue;
        RepackEntry e;
        e.kind = i % 4 == 1 ? kEntryFallback : kEntryNatural;
        e.exportNumber = uint16_t(i + 1);
        if (style != 3) e.content = pattern(spec.exports[i].data.size() + 9, uint8_t(i));
        entries.push_back(e);
    }
    if (style == 1) {
        RepackEntry stray;
        stray.kind = kEntryNamed;
        stray.name = "Typo\\Named.Texture2D";
        stray.content = pattern(4, 7);
        entries.push_back(stray);
    }
    if (style == 2) {
        RepackEntry info;
        info.kind = kEntryNamed;
        info.name = ".UPKpkginfo";
        info.content = infoFileOf(built);
        entries.push_back(info);
    }
    return encodeRepackInput(built.bytes, entries);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_DIR\n");
        return 2;
    }
    const fs::path root(argv[1]);
    for (const char* d : {"header", "chunk", "unpack", "repack", "zlib_stream", "whole_file", "patch",
                          "compress", "check", "tables"})
        fs::create_directories(root / d);
    int written = 0;
    bool ok = true;
    auto put = [&](const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
        ok = save(root / dir / name, bytes) && ok;
        ++written;
    };

    const std::vector<PackageSpec> specs = packageSpecs();
    const std::vector<CompressOptions> variants = compressVariants();
    for (size_t i = 0; i < specs.size(); ++i) {
        const BuiltPackage built = buildPackage(specs[i]);
        const std::string base = "package-" + std::to_string(i);
        put("header", base + ".upk", built.bytes);
        if (i % 3 == 0) put("check", base + ".upk", built.bytes);
        put("unpack", base + ".upk", built.bytes);
        put("repack", base + "-" + std::to_string(i % 4) + ".bin", repackInput(specs[i], built, int(i % 4)));
        put("patch", base + "-" + std::to_string(i % 4) + ".bin", patchInput(specs[i], built, int(i % 4)));
        // The compressor's input: one byte of settings, then the package.
        std::vector<uint8_t> settingsAndPackage(built.bytes.size() + 1, uint8_t(i * 5 % 32));
        std::copy(built.bytes.begin(), built.bytes.end(), settingsAndPackage.begin() + 1);
        put("compress", base + "-" + std::to_string(i * 5 % 32) + ".bin", settingsAndPackage);
        if (i % 3 == 0) {
            const CompressOptions& options = variants[(i / 3) % variants.size()];
            const CompressedPackage packed = compressPackage(built, options);
            put("unpack", base + "-chunks.upk", packed.bytes);
            if (i == 0) put("header", base + "-chunks.upk", packed.bytes);
        }
    }
    // One package of every title layout (and the plain form of a compressed one).
    int title = 0;
    for (const TitleFixture& fixture : titleFixtures()) {
        const std::string base = "layout-" + std::to_string(title++);
        put("header", base + ".upk", titleFixtureBytes(fixture));
        put("unpack", base + ".upk", titleFixtureBytes(fixture));
        if (fixture.method != 0)
            put("header", base + "-plain.upk", buildTitlePackage(fixture.spec, fixture.title).bytes);
    }
    for (int v = 0; v < 8; ++v) {
        const PackageSpec spec = escapingSpec(v);
        const BuiltPackage built = buildPackage(spec);
        put("unpack", "escape-" + std::to_string(v) + ".upk", built.bytes);
        if (v < 2) put("header", "escape-" + std::to_string(v) + ".upk", built.bytes);
        // the repack side: every file present, the climbing one under the canary's name
        std::vector<RepackEntry> entries;
        for (size_t i = 0; i < spec.exports.size(); ++i) {
            RepackEntry e;
            e.kind = kEntryFallback;
            e.exportNumber = uint16_t(i + 1);
            std::vector<uint8_t> content(spec.exports[i].data);
        e.content.swap(content);
            entries.push_back(e);
        }
        if (v < 3) put("repack", "escape-" + std::to_string(v) + ".bin",
                       encodeRepackInput(infoFileOf(built), entries));
    }

    const std::vector<std::vector<uint8_t>> chunkData = {
        pattern(300, 1), std::vector<uint8_t>(700, 0x41), pattern(64, 2), {}, pattern(1000, 3)};
    for (size_t i = 0; i < chunkData.size(); ++i) {
        for (bool storeBlocks : {false, true}) {
            if (chunkData[i].empty() && storeBlocks) continue;
            put("chunk", "chunk-" + std::to_string(i) + (storeBlocks ? "-stored" : "") + ".bin",
                compressChunk(chunkData[i], i % 2 ? 128 : 256, storeBlocks));
        }
    }
    // zlib streams, and whole-file streams and zlib chunks laid out as the engine writes them.
    for (size_t i = 0; i < chunkData.size(); ++i)
        put("zlib_stream", "stream-" + std::to_string(i) + ".bin",
            compressChunk(chunkData[i], i % 2 ? 128 : 256, false, 1));
    for (size_t i = 0; i < 6; ++i) {
        PackageSpec spec = randomPackageSpec(uint32_t(900 + i), 8);
        for (BuiltExport& e : spec.exports) e.data.resize(e.data.size() + 2000, uint8_t(i));
        const BuiltPackage built = buildPackage(spec);
        const uint32_t method = i % 2 ? 1 : 2;
        put("whole_file", "whole-" + std::to_string(i) + ".upk",
            compressWholeFile(built.bytes, method, 4096, i == 4));
        CompressOptions options;
        options.chunkSize = 2048;
        options.blockSize = 512;
        options.compressionFlags = method;
        options.engineLayout = true;
        options.alternateChunks = i == 3;
        put("whole_file", "chunks-" + std::to_string(i) + ".upk",
            compressPackage(built, options).bytes);
        if (i < 2) {
            put("check", "chunks-" + std::to_string(i) + ".upk", compressPackage(built, options).bytes);
            put("check", "whole-" + std::to_string(i) + ".upk",
                compressWholeFile(built.bytes, method, 4096, false));
        }
    }
    // Chunk tables where other titles keep them, and as modding tools write them: each
    // title's compressed fixture (in its codec, the tail in the clear behind the table) and
    // its uncompressed form for the compressor, and standard chunks with the tools' sizes
    // and marker.
    {
        const std::vector<TitleFixture> titles = titleFixtures();
        for (size_t i = 0; i < titles.size(); ++i) {
            const TitleFixture& t = titles[i];
            std::string row = t.row;
            for (char& c : row) c = c == '/' || c == '+' ? '-' : c;
            const std::string base = "title-" + std::to_string(i) + "-" + row;
            const BuiltPackage plain = buildTitlePackage(t.spec, t.title);
            if (t.method != 0 || t.refused) {
                const std::vector<uint8_t> bytes = titleFixtureBytes(t);
                put("whole_file", base + ".upk", bytes);
                if (t.method != 0) {
                    const CompressedPackage packed = compressTitlePackage(plain, t.method, 256);
                    put("whole_file", base + "-tool.upk",
                        moddingToolForm(packed.bytes, plain.summarySize, packed.chunkCount, true));
                }
            }
            if (!t.refused) {
                std::vector<uint8_t> settingsAndPackage(plain.bytes.size() + 1,
                                                        uint8_t(t.method == 1 ? 1 : 2 * i % 16));
                std::copy(plain.bytes.begin(), plain.bytes.end(), settingsAndPackage.begin() + 1);
                put("compress", base + ".bin", settingsAndPackage);
            }
        }
        for (uint32_t method : {1u, 2u}) {
            PackageSpec spec = randomPackageSpec(950 + method, 8);
            for (BuiltExport& e : spec.exports) e.data.resize(e.data.size() + 1500, 0x33);
            const BuiltPackage built = buildPackage(spec);
            CompressOptions options;
            options.chunkSize = 2048;
            options.blockSize = 512;
            options.compressionFlags = method;
            options.engineLayout = true;
            const CompressedPackage packed = compressPackage(built, options);
            put("whole_file", "chunks-tool-" + std::to_string(method) + ".upk",
                moddingToolForm(packed.bytes, built.summarySize, packed.chunkCount, method == 1));
        }
    }
    // The table-only reader: every kind, with the tables in the first of several chunks or
    // blocks, chunks as the engine and as the builder lay them out, stored chunks among
    // compressed ones, a whole-file stream cut after its first block, the title layouts.
    for (size_t i = 0; i < 8; ++i) {
        PackageSpec spec = randomPackageSpec(uint32_t(700 + i), 6);
        trim(spec, 6);
        for (BuiltExport& e : spec.exports) e.data.resize(e.data.size() + (i < 6 ? 700 : 1200), uint8_t(0x40 + i));
        const BuiltPackage built = buildPackage(spec);
        const std::string base = "tables-" + std::to_string(i);
        if (i < 2) put("tables", base + ".upk", built.bytes);
        CompressOptions options;
        options.chunkSize = 1024;
        options.blockSize = 256;
        options.compressionFlags = i % 2 ? 1 : 2;
        options.engineLayout = i % 4 >= 2;
        options.alternateChunks = i % 3 == 1;
        put("tables", base + "-chunks.upk", compressPackage(built, options).bytes);
        if (i >= 6) {
            const std::vector<uint8_t> whole = compressWholeFile(built.bytes, i % 2 ? 1 : 2, 4096);
            put("tables", base + "-whole.upk", whole);
            // Cut behind block 1: its table of two entries, then the first block's bytes.
            const size_t cut = 16 + 16 + (size_t(whole[16]) | size_t(whole[17]) << 8 |
                                          size_t(whole[18]) << 16 | size_t(whole[19]) << 24);
            if (cut < whole.size())
                put("tables", base + "-whole-cut.upk",
                    std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        }
    }
    {
        int title = 0;
        for (const TitleFixture& fixture : titleFixtures()) {
            const std::vector<uint8_t> bytes = titleFixtureBytes(fixture);
            if (bytes.size() <= 8192)
                put("tables", "tables-layout-" + std::to_string(title) + ".upk", bytes);
            ++title;
        }
    }
    std::printf("fuzz_make_seeds: %d files%s\n", written, ok ? "" : " (some could not be written)");
    return ok ? 0 : 1;
}
