// Benchmark inputs: a package with a realistic export set, built with the package builder.
// The size mix is that of real packages (88.5 % of exports 100 B - 8 KiB, 10.5 % 8 - 64 KiB,
// 1 % 64 KiB - 4 MiB, skewed towards the low end), the content a mix of structured,
// compressible bytes (property-like records, small numbers, floats, names, zero runs) and
// incompressible ones (like already-compressed texture data), and the exports are nested
// one to three levels under outer objects of class Package, in shuffled table order.
// The same seed and options give the same bytes on every machine.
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
// Prints a manifest: exports, data bytes, package bytes, largest export.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "upk_builder.h"

namespace {

// xorshift64*: portable and fixed, unlike the standard library's distributions.
struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    double unit() { return double(next() >> 11) / double(1ull << 53); }
    uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
};

const char* const kSyllables[] = {
    "Env", "Wood", "Stone", "Metal", "Char", "Hero", "Rock", "Tree", "Wall", "Floor", "Glass",
    "Fire", "Water", "Dust", "Light", "Dark", "Mat", "Tex", "Mesh", "Anim", "Idle", "Run",
    "Walk", "Fx", "Snd", "Amb", "Door", "Crate", "Lamp", "Gun", "Blade", "Cloth", "Skin",
    "Hair", "Eye", "Sky", "Cloud", "Grass", "Sand", "Ice", "Snow"};
const char* const kSmallClasses[] = {
    "Material", "MaterialInstanceConstant", "Function", "IntProperty", "FloatProperty",
    "ObjectProperty", "StructProperty", "ScriptStruct", "Enum", "ObjectReferencer",
    "ArrayProperty", "BoolProperty", "SoundCue", "PhysicsAsset", "ParticleSystem", "Font"};
const char* const kMediumClasses[] = {"StaticMesh", "AnimSet", "MaterialInstanceConstant",
                                      "ParticleSystem", "Material", "SkeletalMesh"};
const char* const kLargeClasses[] = {"Texture2D", "Texture2D", "Texture2D", "SoundNodeWave",
                                     "StaticMesh", "SkeletalMesh", "AnimSequence",
                                     "LightMapTexture2D"};
template <typename T, size_t N>
constexpr size_t countOf(T (&)[N]) { return N; }

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

uint32_t logUniform(Rng& r, double lo, double hi, double skew) {
    const double u = std::pow(r.unit(), skew);
    return uint32_t(lo * std::pow(hi / lo, u));
}

enum SizeKind { kSmall, kMedium, kLarge };

uint32_t drawSize(Rng& r, SizeKind* kind) {
    const double x = r.unit();
    if (x < 0.885) { *kind = kSmall; return logUniform(r, 100, 8 * kKiB, 1.0); }
    if (x < 0.99) { *kind = kMedium; return logUniform(r, 8 * kKiB, 64 * kKiB, 1.0); }
    *kind = kLarge;
    return logUniform(r, 64 * kKiB, 4 * kMiB, 1.6);
}

std::string makeName(Rng& r) {
    static const int kParts[] = {1, 2, 2, 3};
    const int parts = kParts[r.below(4)];
    std::string s;
    for (int i = 0; i < parts; ++i) {
        if (i) s += "_";
        s += kSyllables[r.below(countOf(kSyllables))];
    }
    return s;
}

void putWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Property-like serialized records: name index, type, size, then a payload.
std::vector<uint8_t> structuredPool(Rng& r, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size + 256);
    while (out.size() < size) {
        const double kind = r.unit();
        putWord(out, r.below(600));
        putWord(out, r.below(12));
        putWord(out, 0);
        if (kind < 0.35) {
            for (int i = 0; i < 8; ++i) putWord(out, uint32_t(int32_t(r.below(303)) - 3));
        } else if (kind < 0.60) {
            const float base = float(r.unit() * 200 - 100);
            for (int i = 0; i < 12; ++i) {
                const float v = base + float(r.unit() * 2 - 1);
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                putWord(out, bits);
            }
        } else if (kind < 0.75) {
            const std::string n = makeName(r);
            putWord(out, uint32_t(n.size() + 1));
            out.insert(out.end(), n.begin(), n.end());
            out.push_back(0);
        } else if (kind < 0.88) {
            out.insert(out.end(), 8 + r.below(88), 0);
        } else {
            const uint32_t start = r.below(5000);
            for (uint32_t i = 0; i < 16; ++i) putWord(out, start + i);
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> randomPool(Rng& r, size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = r.next();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// The export's bytes, taken from the pools in pieces; large exports (textures, sounds) are
// mostly incompressible.
std::vector<uint8_t> content(Rng& r, uint32_t size, SizeKind kind,
                             const std::vector<uint8_t>& structured,
                             const std::vector<uint8_t>& random) {
    static const uint32_t kPieces[] = {512, 1024, 4096, 16384};
    const double pRandom = kind == kLarge ? 0.75 : kind == kMedium ? 0.15 : 0.05;
    std::vector<uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        const uint32_t piece = std::min<uint32_t>(uint32_t(size - out.size()), kPieces[r.below(4)]);
        const std::vector<uint8_t>& pool = r.unit() < pRandom ? random : structured;
        const size_t at = r.below(uint32_t(pool.size() - piece));
        out.insert(out.end(), pool.begin() + at, pool.begin() + at + piece);
    }
    return out;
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: bench_make_package --out PKG [--exports N | --bytes B] [--seed S] "
                     "[--tiny] [--lzo LZO_PKG [--lzo-plain PLAIN_PKG]]\n");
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
        const char* cls = kind == kSmall    ? kSmallClasses[r.below(countOf(kSmallClasses))]
                          : kind == kMedium ? kMediumClasses[r.below(countOf(kMediumClasses))]
                                            : kLargeClasses[r.below(countOf(kLargeClasses))];
        // Zipf-like popularity of the top levels.
        uint32_t top;
        if (r.unit() < 0.5) {
            const double pareto = 1.0 / std::pow(1.0 - r.unit(), 1.0 / 1.1);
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

    const std::vector<uint8_t> structured = structuredPool(r, 4 * kMiB);
    const std::vector<uint8_t> random = randomPool(r, 8 * kMiB);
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
    // Data in table order, so that the content does not depend on the shuffle's details.
    for (size_t p = 0; p < total; ++p) {
        const uint32_t item = order[p];
        if (item < outers.size()) continue;
        const Leaf& leaf = leaves[item - outers.size()];
        spec.exports[p].data = content(r, leaf.size, leaf.kind, structured, random);
    }

    const BuiltPackage built = buildPackage(spec);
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
    std::printf("exports %llu\nouters %llu\ndata_bytes %llu\npkg_bytes %llu\nlargest_export %u\n",
                static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(outers.size()),
                static_cast<unsigned long long>(dataBytes),
                static_cast<unsigned long long>(built.bytes.size()), largest);
    return 0;
}
