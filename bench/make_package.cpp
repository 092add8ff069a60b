// Benchmark inputs: a package with a realistic export set, built with the package builder.
// The same seed and options give the same bytes on every machine.
//
// Sizes: the size mix of real packages (88.5 % of exports 100 B - 8 KiB, 10.5 % 8 - 64 KiB,
// 1 % 64 KiB - 4 MiB, skewed towards the low end). The large exports, 1 % of the count,
// carry about 60 % of the bytes, the medium ones about 25 %, the small ones 14 %.
//
// Nesting: the exports lie one to three levels under outer objects of class Package, in
// shuffled table order.
// Content: by class, the way a cooked package holds it (content.h). Each export's bytes come
// from a seed of its own, so that they are made on several threads and still the same.
//
//   bench_make_package --out PKG [--exports N | --bytes B] [--seed S] [--tiny]
//                      [--lzo LZO_PKG [--lzo-plain PLAIN_PKG]] [--zlib ZLIB_PKG]
//                      [--whole WHOLE_PKG]
//     --tiny       every export 0 - 256 bytes (the cost per export alone)
//     --lzo        also the chunk-compressed form (1 MiB chunks of 128 KiB LZO1X blocks);
//     --lzo-plain  and the uncompressed package that it expands to
//     --zlib       the zlib-chunked form in the engine's layout (expands to PKG exactly)
//     --whole      the whole-file LZO form (128 KiB blocks; expands to PKG exactly), with
//                  its WHOLE_PKG.uncompressed_size
//     --game       one package of a game (the `game` set): with --bytes, the last export
//                  cut to what is left, so that the package is B bytes and its tables; some
//                  textures, meshes, materials,
//                  animations and sounds take asset names of a shared vocabulary with the
//                  suffix of their kind ("Rifle_D", "Crate_Mesh"), and the import table also
//                  holds objects of the game's shared packages that the package uses
//                  ("WeaponsShared.Rifle_D"), beside its classes
//     --threads N  content made on N threads (default: up to 8; the bytes do not depend on it)
// Prints a manifest: exports, data bytes, package bytes, largest export.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content.h"
#include "upk_builder.h"

namespace {

const char* const kSmallClasses[] = {
    "Material", "MaterialInstanceConstant", "Function", "IntProperty", "FloatProperty",
    "ObjectProperty", "StructProperty", "ScriptStruct", "Enum", "ObjectReferencer",
    "ArrayProperty", "BoolProperty", "SoundCue", "PhysicsAsset", "ParticleSystem", "Font"};
// Drawn uniformly: the repeats are the weights.
const char* const kMediumClasses[] = {
    "Texture2D", "Texture2D", "Texture2D", "Texture2D", "Texture2D", "Texture2D", "Texture2D",
    "StaticMesh", "StaticMesh", "StaticMesh", "SkeletalMesh", "AnimSequence", "AnimSequence",
    "SoundNodeWave", "SoundNodeWave", "MaterialInstanceConstant", "MaterialInstanceConstant",
    "Material", "ParticleSystem", "AnimSet"};
const char* const kLargeClasses[] = {
    "Texture2D", "Texture2D", "Texture2D", "Texture2D", "Texture2D", "Texture2D", "Texture2D",
    "Texture2D", "Texture2D", "Texture2D", "LightMapTexture2D", "LightMapTexture2D",
    "StaticMesh", "StaticMesh", "StaticMesh", "SkeletalMesh", "SoundNodeWave",
    "SoundNodeWave", "AnimSequence", "AnimSequence"};

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

uint32_t logUniform(Rng& r, double lo, double hi, double skew) {
    const double u = powOf(r.unit(), skew);
    return uint32_t(lo * powOf(hi / lo, u));
}

uint32_t drawSize(Rng& r, SizeKind* kind) {
    const double x = r.unit();
    if (x < 0.885) { *kind = kSmall; return logUniform(r, 100, 8 * kKiB, 1.0); }
    if (x < 0.99) { *kind = kMedium; return logUniform(r, 8 * kKiB, 64 * kKiB, 1.0); }
    *kind = kLarge;
    return logUniform(r, 64 * kKiB, 4 * kMiB, 1.6);
}

struct Options {
    const char* out = nullptr;
    const char* lzo = nullptr;
    const char* lzoPlain = nullptr;
    const char* zlib = nullptr;
    const char* whole = nullptr;
    uint64_t exports = 20000;
    uint64_t bytes = 0;
    uint64_t seed = 1;
    bool tiny = false;
    bool game = false;
    unsigned threads = 0;
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--out" && hasValue) o->out = argv[++i];
        else if (a == "--lzo" && hasValue) o->lzo = argv[++i];
        else if (a == "--lzo-plain" && hasValue) o->lzoPlain = argv[++i];
        else if (a == "--zlib" && hasValue) o->zlib = argv[++i];
        else if (a == "--whole" && hasValue) o->whole = argv[++i];
        else if (a == "--exports" && hasValue) o->exports = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--bytes" && hasValue) o->bytes = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seed" && hasValue) o->seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--tiny") o->tiny = true;
        else if (a == "--game") o->game = true;
        else if (a == "--threads" && hasValue) o->threads = unsigned(std::atoi(argv[++i]));
        else return false;
    }
    return o->out != nullptr;
}

bool save(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// One leaf export as planned: its directory (an outer's index or none), name and class.
struct Leaf {
    int32_t outer;   // index into the outers, -1 for none
    std::string name;
    int32_t nameNumber;
    uint32_t size;
    SizeKind kind;
    const char* className;
};

// The game's asset vocabulary: bases shared by every package of a game, each object named
// base + the suffix of its kind, so that the same names recur across packages as exports
// (where an object lives) and as imports (where it is used).
const char* const kAssetBases[] = {
    "Rifle", "Pistol", "Shotgun", "Sniper", "Grenade", "Knife", "Soldier", "Medic", "Crate",
    "Barrel", "Door", "Truck", "Lamp", "Rock", "Tree"};
const char* const kSharedPackages[] = {"WeaponsShared", "CharactersShared", "PropsShared"};

// The suffix an asset of this class is named with, or null for a class the vocabulary does
// not name.
const char* assetSuffix(Rng& r, const char* cls) {
    const std::string c = cls;
    if (c == "Texture2D") {
        static const char* const kinds[] = {"_D", "_N", "_S"};
        return kinds[r.below(3)];
    }
    if (c == "StaticMesh" || c == "SkeletalMesh") return "_Mesh";
    if (c == "Material" || c == "MaterialInstanceConstant") return "_Mat";
    if (c == "AnimSequence") return "_Anim";
    if (c == "SoundNodeWave" || c == "SoundCue") return "_Fire";
    return nullptr;
}

// The class (and its package) of an imported asset named with that suffix.
const char* importClass(const std::string& suffix) {
    if (suffix == "_Mesh") return "StaticMesh";
    if (suffix == "_Mat") return "MaterialInstanceConstant";
    if (suffix == "_Anim") return "AnimSequence";
    if (suffix == "_Fire") return "SoundNodeWave";
    return "Texture2D";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: bench_make_package --out PKG [--exports N | --bytes B] [--seed S] "
                     "[--tiny] [--game] [--threads N] [--lzo LZO_PKG [--lzo-plain PLAIN_PKG]] "
                     "[--zlib ZLIB_PKG] [--whole WHOLE_PKG]\n");
        return 2;
    }
    Rng r{o.seed * 0x9E3779B97F4A7C15ull + 1};
    const uint64_t planned = o.bytes ? o.bytes / 11000 + 16 : o.exports;

    // Outer objects: top levels (a few hold many exports) and inner levels below them.
    const uint32_t tops = std::max<uint32_t>(4, uint32_t(planned / 300));
    std::vector<std::string> topNames;
    std::set<std::string> seenTop;
    while (topNames.size() < tops) {
        std::string t = makeName(r);
        std::string lower = t;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (seenTop.insert(lower).second) topNames.push_back(t);
    }
    struct Outer { int32_t parent; std::string name; };
    std::vector<Outer> outers;
    std::vector<std::vector<int32_t>> innersOf(tops);
    for (uint32_t t = 0; t < tops; ++t) outers.push_back({-1, topNames[t]});
    for (uint32_t t = 0; t < tops; ++t) {
        std::set<std::string> seen;
        const uint32_t inners = 1 + r.below(8);
        for (uint32_t k = 0; k < inners; ++k) {
            std::string n = makeName(r);
            std::string lower = n;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!seen.insert(lower).second) continue;
            innersOf[t].push_back(int32_t(outers.size()));
            outers.push_back({int32_t(t), n});
        }
    }

    std::vector<Leaf> leaves;
    std::set<std::string> usedPaths;
    uint64_t dataBytes = 0;
    uint32_t largest = 0;
    // --exports counts the outers too.
    const uint64_t leafCount = o.exports > outers.size() ? o.exports - outers.size() : 1;
    for (uint64_t i = 0;; ++i) {
        if (o.bytes ? dataBytes >= o.bytes : i >= leafCount) break;
        SizeKind kind;
        uint32_t size = drawSize(r, &kind);
        if (o.tiny) size = r.below(257);
        // A game's package stays within its size: the last export takes what is left.
        if (o.game && o.bytes && size > o.bytes - dataBytes)
            size = uint32_t(std::max<uint64_t>(100, o.bytes - dataBytes));
        const char* cls = kind == kSmall    ? kSmallClasses[r.below(countOf(kSmallClasses))]
                          : kind == kMedium ? kMediumClasses[r.below(countOf(kMediumClasses))]
                                            : kLargeClasses[r.below(countOf(kLargeClasses))];
        // Zipf-like popularity of the top levels.
        uint32_t top;
        if (r.unit() < 0.5) {
            const double pareto = 1.0 / powOf(1.0 - r.unit(), 1.0 / 1.1);
            top = std::min<uint32_t>(uint32_t(pareto) - 1, tops - 1);
        } else {
            top = r.below(tops);
        }
        const double depth = r.unit();
        int32_t outer = -1;
        if (depth >= 0.6 && !innersOf[top].empty())
            outer = innersOf[top][r.below(uint32_t(innersOf[top].size()))];
        else if (depth >= 0.2)
            outer = int32_t(top);
        Leaf leaf{outer, makeName(r), 0, size, kind, cls};
        if (o.game) {
            const char* suffix = assetSuffix(r, cls);
            if (suffix && r.unit() < 0.15)
                leaf.name = std::string(kAssetBases[r.below(countOf(kAssetBases))]) + suffix;
        }
        // Paths differ even where letter case does not count: bump the name number.
        for (;;) {
            std::string key = std::to_string(outer) + "/" + leaf.name + "_" +
                              std::to_string(leaf.nameNumber) + "." + cls;
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (usedPaths.insert(key).second) break;
            ++leaf.nameNumber;
        }
        leaves.push_back(leaf);
        dataBytes += size;
        largest = std::max(largest, size);
    }

    // Names and imports: one import per class; Package is the outers' class.
    PackageSpec spec;
    spec.fileVersion = 805;
    spec.folderName = "None";
    std::map<std::string, int32_t> nameIndex;
    auto nameOf = [&](const std::string& text) {
        auto it = nameIndex.find(text);
        if (it != nameIndex.end()) return it->second;
        const int32_t index = int32_t(spec.names.size());
        spec.names.push_back(BuiltName{text});
        nameIndex.emplace(text, index);
        return index;
    };
    nameOf("None");
    const int32_t core = nameOf("Core");
    const int32_t classWord = nameOf("Class");
    std::map<std::string, int32_t> importRef;
    auto classRef = [&](const char* cls) {
        auto it = importRef.find(cls);
        if (it != importRef.end()) return it->second;
        BuiltImport im;
        im.words[0] = core;
        im.words[2] = classWord;
        im.words[5] = nameOf(cls);
        spec.imports.push_back(im);
        const int32_t ref = -int32_t(spec.imports.size());
        importRef.emplace(cls, ref);
        return ref;
    };

    // Table order: outers and leaves shuffled together, then the references resolved.
    const size_t total = outers.size() + leaves.size();
    std::vector<uint32_t> order(total);
    for (size_t i = 0; i < total; ++i) order[i] = uint32_t(i);
    for (size_t i = total; i > 1; --i) std::swap(order[i - 1], order[r.below(uint32_t(i))]);
    std::vector<int32_t> positionOf(total);
    for (size_t p = 0; p < total; ++p) positionOf[order[p]] = int32_t(p);

    ContentPools pools;
    pools.structured = structuredPool(r, 4 * kMiB);
    pools.random = randomPool(r, 8 * kMiB);
    spec.exports.resize(total);
    for (size_t p = 0; p < total; ++p) {
        const uint32_t item = order[p];
        BuiltExport& e = spec.exports[p];
        if (item < outers.size()) {
            const Outer& out = outers[item];
            e.classRef = classRef("Package");
            e.objectName = nameOf(out.name);
            e.outerRef = out.parent < 0 ? 0 : positionOf[size_t(out.parent)] + 1;
        } else {
            const Leaf& leaf = leaves[item - outers.size()];
            e.classRef = classRef(leaf.className);
            e.objectName = nameOf(leaf.name);
            e.nameNumber = leaf.nameNumber;
            e.outerRef = leaf.outer < 0 ? 0 : positionOf[size_t(leaf.outer)] + 1;
        }
    }
    // The shared assets this package uses: one import per shared package it draws from (class
    // Package), the assets as imports under it. Behind the class imports, so that the
    // exports' class references stay as they are.
    if (o.game) {
        static const char* const suffixes[] = {"_D", "_N", "_S", "_Mesh", "_Mat", "_Anim",
                                               "_Fire"};
        const int32_t engine = nameOf("Engine");
        const uint32_t used = r.below(uint32_t(std::min<uint64_t>(40, 2 + total / 20)));
        std::map<std::string, int32_t> sharedRef;
        std::set<std::string> seen;
        for (uint32_t k = 0; k < used; ++k) {
            const char* shared = kSharedPackages[r.below(countOf(kSharedPackages))];
            const std::string suffix = suffixes[r.below(countOf(suffixes))];
            const std::string asset = kAssetBases[r.below(countOf(kAssetBases))] + suffix;
            if (!seen.insert(std::string(shared) + "." + asset).second) continue;
            auto it = sharedRef.find(shared);
            if (it == sharedRef.end()) {
                BuiltImport pkg;
                pkg.words[0] = core;
                pkg.words[2] = nameOf("Package");
                pkg.words[5] = nameOf(shared);
                spec.imports.push_back(pkg);
                it = sharedRef.emplace(shared, -int32_t(spec.imports.size())).first;
            }
            BuiltImport im;
            im.words[0] = engine;
            im.words[2] = nameOf(importClass(suffix));
            im.words[4] = it->second;
            im.words[5] = nameOf(asset);
            spec.imports.push_back(im);
        }
    }
    // Each export's data from its own seed, the seeds drawn in table order: the content
    // depends neither on the shuffle's details nor on the threads that make it. The largest
    // exports first, so that the threads finish together.
    struct Job { size_t position; uint32_t size; uint64_t seed; };
    std::vector<Job> jobs;
    for (size_t p = 0; p < total; ++p) {
        const uint32_t item = order[p];
        if (item >= outers.size())
            jobs.push_back({p, leaves[item - outers.size()].size, r.next() | 1});
    }
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.size > b.size; });
    std::atomic<size_t> nextJob{0};
    std::vector<std::vector<uint32_t>> bulkOffsets(total);   // by position, see exportContent
    auto work = [&] {
        for (size_t k; (k = nextJob.fetch_add(1)) < jobs.size();) {
            const Leaf& leaf = leaves[order[jobs[k].position] - outers.size()];
            Rng own{jobs[k].seed};
            spec.exports[jobs[k].position].data = exportContent(
                own, leaf.size, leaf.kind, leaf.className, pools, &bulkOffsets[jobs[k].position]);
        }
    };
    const unsigned threads =
        o.threads ? o.threads : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();

    BuiltPackage built = buildPackage(spec);
    // The textures' bulk data offsets, now that every export has its place (back to back
    // from the first one's): each the absolute position of its payload, as the engine
    // writes them.
    uint64_t placedAt = built.dataOffset, bulkHeaders = 0;
    for (size_t p = 0; p < total; ++p) {
        for (const uint32_t word : bulkOffsets[p]) {
            const uint64_t at = placedAt + word;
            const uint32_t value = uint32_t(at + 4);
            for (int i = 0; i < 4; ++i) built.bytes[size_t(at) + i] = uint8_t(value >> (8 * i));
        }
        bulkHeaders += bulkOffsets[p].size();
        placedAt += spec.exports[p].data.size();
    }
    spec.exports.clear();
    spec.exports.shrink_to_fit();
    if (!save(o.out, built.bytes)) {
        std::fprintf(stderr, "bench_make_package: cannot write %s\n", o.out);
        return 1;
    }
    if (o.lzo) {
        const CompressedPackage packed = compressPackage(built, CompressOptions{});
        if (!save(o.lzo, packed.bytes) || (o.lzoPlain && !save(o.lzoPlain, packed.plain))) {
            std::fprintf(stderr, "bench_make_package: cannot write the compressed form\n");
            return 1;
        }
        std::printf("lzo_bytes %llu\nlzo_chunks %u\n",
                    static_cast<unsigned long long>(packed.bytes.size()), packed.chunkCount);
    }
    if (o.zlib) {
        CompressOptions options;
        options.compressionFlags = 1;
        options.engineLayout = true;
        options.extraFlags = 0;
        const CompressedPackage packed = compressPackage(built, options);
        if (!save(o.zlib, packed.bytes)) {
            std::fprintf(stderr, "bench_make_package: cannot write the zlib form\n");
            return 1;
        }
        std::printf("zlib_bytes %llu\n", static_cast<unsigned long long>(packed.bytes.size()));
    }
    if (o.whole) {
        const std::vector<uint8_t> stream = compressWholeFile(built.bytes, 2);
        const std::string size = std::to_string(built.bytes.size());
        if (!save(o.whole, stream) ||
            !save((std::string(o.whole) + ".uncompressed_size").c_str(),
                  std::vector<uint8_t>(size.begin(), size.end()))) {
            std::fprintf(stderr, "bench_make_package: cannot write the whole-file form\n");
            return 1;
        }
        std::printf("whole_bytes %llu\n", static_cast<unsigned long long>(stream.size()));
    }
    std::printf("bulk_data_headers %llu\n", static_cast<unsigned long long>(bulkHeaders));
    std::printf("exports %llu\nouters %llu\ndata_bytes %llu\npkg_bytes %llu\nlargest_export %u\n",
                static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(outers.size()),
                static_cast<unsigned long long>(dataBytes),
                static_cast<unsigned long long>(built.bytes.size()), largest);
    return 0;
}
