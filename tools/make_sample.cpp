// make_sample: writes a realistic sample package and its compressed variants, the same
// bytes for the same options on every machine.
//
//   make_sample OUTDIR [--exports N] [--seed S] [--realistic-sizes] [--target-bytes B]
//                      [--name STEM] [--no-compressed]
//
// OUTDIR/<STEM>.upk (STEM: Sample) holds N exports (default 300): a script class of the
// package's own, groups and subgroups nested two deep, and assets of several imported
// classes under them, with name numbers; near the end an export that repeats an earlier
// one's path, one that differs from an earlier one only in letter case, and one whose path
// is longer than any unpack can write (both of the last three take fallback names).
// OUTDIR/<STEM>Compressed.upk is the same package stored as LZO-compressed chunks,
// <STEM>Zlib.upk as zlib-compressed chunks (both laid out as the engine writes them, so they
// expand to <STEM>.upk byte for byte), and <STEM>WholeFile.upk as one whole-file LZO stream
// with its <STEM>WholeFile.upk.uncompressed_size beside it.
//
// Textures of 512 bytes and more hold their mip levels inline as bulk data, each header's
// offset the absolute position of its payload as the engine writes it (every other texture's
// levels LZO-compressed).
//
// Sizes: 88.5 % 100 B-8 KiB, 10.5 % 8-64 KiB, 1 % 64-256 KiB; with --realistic-sizes the
// largest 1 % reach 4 MiB. --target-bytes scales every size so that the export data come
// to about B bytes. The data mix structured, compressible records with random runs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "upk_builder.h"

namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

struct Options {
    std::string outDir;
    uint32_t exports = 300;
    uint64_t seed = 1;
    bool realisticSizes = false;
    uint64_t targetBytes = 0;
    std::string stem = "Sample";
    bool compressed = true;
};

const char* const kSyllables[] = {
    "Rock", "Moss", "Bark", "Leaf", "Stone", "Sand", "Dune", "Reef", "Wave", "Foam",
    "Cliff", "Cave", "Root", "Thorn", "Ash", "Ember", "Frost", "Mist", "Gale", "Dawn",
    "Dusk", "Iron", "Brass", "Glass", "Rope", "Plank", "Tile", "Brick", "Arch", "Gate",
    "Tower", "Bridge", "Lamp", "Crate", "Barrel", "Banner", "Shield", "Helm", "Cape", "Boot"};
constexpr uint32_t kSyllableCount = sizeof kSyllables / sizeof kSyllables[0];

// Imported classes: the package "Engine" and the classes the assets are made of.
enum ClassImport { kPackageClass, kTexture, kMaterial, kMesh, kSoundClip, kFont, kClassCount };
const char* const kClassNames[kClassCount] = {"Package", "Texture", "Material",
                                              "Mesh",    "SoundClip", "Font"};

struct Groups {
    const char* name;
    std::vector<const char*> subgroups;
    std::vector<ClassImport> classes;
};

const Groups kGroups[] = {
    {"Environment", {"Rocks", "Trees", "Water", "Ruins"}, {kTexture, kMaterial, kMesh}},
    {"Characters", {"Hero", "Villagers", "Creatures"}, {kTexture, kMaterial, kMesh}},
    {"Sounds", {"Ambient", "Voices", "Effects"}, {kSoundClip}},
    {"Interface", {"Icons", "Fonts", "Menus"}, {kTexture, kFont, kMaterial}},
};

class Names {
public:
    int32_t index(const std::string& text) {
        auto found = indices_.find(text);
        if (found != indices_.end()) return found->second;
        const int32_t i = int32_t(list_.size());
        list_.push_back(text);
        indices_.emplace(text, i);
        return i;
    }
    std::vector<BuiltName> built() const {
        std::vector<BuiltName> out;
        for (const std::string& text : list_) {
            BuiltName n;
            n.text = text;
            // The flags word that real name tables carry for most names.
            n.typeWord = 0x00070010u;
            out.push_back(n);
        }
        return out;
    }

private:
    std::vector<std::string> list_;
    std::map<std::string, int32_t> indices_;
};

uint32_t logUniform(Random& r, double lo, double hi, double skew) {
    return uint32_t(lo * std::pow(hi / lo, std::pow(r.unit(), skew)));
}

uint32_t drawSize(Random& r, bool realistic) {
    const uint32_t band = r.below(1000);
    if (band < 885) return logUniform(r, 100, 8192, 1.0);
    if (band < 990) return logUniform(r, 8192, 65536, 1.0);
    return realistic ? logUniform(r, 65536, 4194304, 1.6) : logUniform(r, 65536, 262144, 1.0);
}

void putWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Serial data of `size` bytes: property-like records (name index, type, size, payload),
// float runs, zero runs and, for textures and sounds, long random runs as already
// compressed image or sound data would be.
std::vector<uint8_t> makeData(Random& r, uint32_t size, ClassImport kind, uint32_t nameCount) {
    std::vector<uint8_t> out;
    out.reserve(size + 64);
    const uint32_t randomShare = kind == kTexture ? 40 : kind == kSoundClip ? 30 : 8;
    while (out.size() < size) {
        const uint32_t pick = r.below(100);
        if (pick < randomShare) {
            const uint32_t run = 64 + r.below(1024);
            for (uint32_t i = 0; i < run; i += 8) {
                const uint64_t v = r.next();
                for (int k = 0; k < 8; ++k) out.push_back(uint8_t(v >> (8 * k)));
            }
        } else if (pick < randomShare + (100 - randomShare) / 2) {
            putWord(out, r.below(nameCount));
            putWord(out, 0);
            putWord(out, r.below(12));
            putWord(out, 16);
            for (int k = 0; k < 4; ++k) putWord(out, r.below(300));
        } else if (pick < 96) {
            float base = float(r.below(2000)) / 16.0f;
            for (int k = 0; k < 12; ++k) {
                base += float(r.below(64)) / 256.0f;
                uint32_t bits;
                std::memcpy(&bits, &base, 4);
                putWord(out, bits);
            }
        } else {
            out.insert(out.end(), 16 + r.below(240), uint8_t(0));
        }
    }
    out.resize(size);
    return out;
}

struct Asset {
    int32_t outer;          // export number of the outer (0: none)
    std::string name;
    int32_t number;
    ClassImport kind;       // kClassCount: a class of the package's own (class reference 0)
    uint32_t size;
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "make_sample: %s\n"
                 "usage: make_sample OUTDIR [--exports N] [--seed S] [--realistic-sizes] "
                 "[--target-bytes B] [--name STEM] [--no-compressed]\n",
                 why);
    return 2;
}

bool parseNumber(const char* text, uint64_t* out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (!*text || *end) return false;
    *out = v;
    return true;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        uint64_t v = 0;
        auto value = [&](uint64_t* out) {
            return i + 1 < argc && parseNumber(argv[++i], out);
        };
        if (a == "--exports") {
            if (!value(&v) || v < 12 || v > 1000000) return usage("--exports takes 12 to 1000000");
            o.exports = uint32_t(v);
        } else if (a == "--seed") {
            if (!value(&o.seed)) return usage("--seed takes a number");
        } else if (a == "--target-bytes") {
            if (!value(&o.targetBytes) || o.targetBytes > 0x7FFFFFFFull)
                return usage("--target-bytes takes a number below 2 GiB");
        } else if (a == "--realistic-sizes") {
            o.realisticSizes = true;
        } else if (a == "--no-compressed") {
            o.compressed = false;
        } else if (a == "--name") {
            if (i + 1 >= argc || !*argv[i + 1]) return usage("--name takes a file stem");
            o.stem = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (o.outDir.empty()) {
            o.outDir = a;
        } else {
            return usage("one output directory only");
        }
    }
    if (o.outDir.empty()) return usage("no output directory given");

    Random r{o.seed};
    Names names;
    names.index("None");
    PackageSpec spec;
    spec.fileVersion = 868;
    spec.licenseeVersion = 0;
    spec.packageFlags = 0x00000009u;
    spec.folderName = "None";

    // Imports: the package "Engine", then one class import per asset class, inside it.
    {
        BuiltImport engine;
        engine.words[0] = names.index("Core");
        engine.words[2] = names.index("Package");
        engine.words[5] = names.index("Engine");
        spec.imports.push_back(engine);
        for (int c = 0; c < kClassCount; ++c) {
            BuiltImport im;
            im.words[0] = names.index("Core");
            im.words[2] = names.index("Class");
            im.words[4] = -1;   // inside import 0, the package
            im.words[5] = names.index(kClassNames[c]);
            spec.imports.push_back(im);
        }
    }
    auto classRefOf = [](ClassImport kind) { return kind == kClassCount ? 0 : -(int32_t(kind) + 2); };

    std::vector<Asset> assets;
    // The package's own script class, then the groups and subgroups.
    assets.push_back({0, o.stem + "Script", 0, kClassCount, 0});
    std::vector<int32_t> subgroupExport;   // export numbers of the subgroups
    std::vector<const Groups*> subgroupOf;
    int32_t lastGroupNumber = 0;
    for (const Groups& g : kGroups) {
        assets.push_back({0, g.name, 0, kPackageClass, 0});
        const int32_t groupNumber = int32_t(assets.size());
        lastGroupNumber = groupNumber;
        for (const char* sub : g.subgroups) {
            assets.push_back({groupNumber, sub, 0, kPackageClass, 0});
            subgroupExport.push_back(int32_t(assets.size()));
            subgroupOf.push_back(&g);
        }
    }
    // More subgroups for large packages, some 60 assets each: Rocks_0, Rocks_1, ...
    const uint32_t specials = 4;
    if (o.exports < uint32_t(assets.size()) + specials + 2) return usage("--exports is too small");
    const size_t baseSubgroups = subgroupExport.size();
    for (uint32_t extra = 0; (o.exports - uint32_t(assets.size())) / (subgroupExport.size() + 1) > 60;
         ++extra) {
        const size_t base = extra % baseSubgroups;
        const Groups* g = subgroupOf[base];
        const int32_t groupNumber = assets[size_t(subgroupExport[base]) - 1].outer;
        assets.push_back({groupNumber, assets[size_t(subgroupExport[base]) - 1].name,
                          int32_t(extra / baseSubgroups) + 1, kPackageClass, 0});
        subgroupExport.push_back(int32_t(assets.size()));
        subgroupOf.push_back(g);
    }

    // The assets, spread over the subgroups, each path used once.
    std::set<std::string> paths;
    const size_t firstOrdinary = assets.size();
    const uint32_t ordinary = o.exports - uint32_t(assets.size()) - specials;
    for (uint32_t k = 0; k < ordinary; ++k) {
        const size_t s = r.below(uint32_t(subgroupExport.size()));
        const Groups* g = subgroupOf[s];
        Asset a;
        a.outer = subgroupExport[s];
        a.kind = g->classes[r.below(uint32_t(g->classes.size()))];
        a.name = kSyllables[r.below(kSyllableCount)];
        if (r.chance(70)) a.name += std::string("_") + kSyllables[r.below(kSyllableCount)];
        a.number = r.chance(45) ? int32_t(1 + r.below(12)) : 0;
        for (;;) {
            const std::string key = std::to_string(a.outer) + "/" + a.name + "#" +
                                    std::to_string(a.number) + "." + kClassNames[a.kind];
            std::string folded = key;
            for (char& c : folded) c = char(std::tolower(uint8_t(c)));
            if (paths.insert(folded).second) break;
            ++a.number;
        }
        a.size = drawSize(r, o.realisticSizes);
        assets.push_back(a);
    }
    for (Asset& a : assets)
        if (a.size == 0) a.size = 120 + r.below(400);   // groups and the script class

    // The special ones, last: a repeat of an earlier asset's path, a letter-case variant of
    // another, a subgroup with a long name, and an asset inside it whose path is too long.
    {
        const Asset repeat = assets[firstOrdinary];
        assets.push_back({repeat.outer, repeat.name, repeat.number, repeat.kind, 300});
        Asset variant = assets[firstOrdinary + 1];
        for (char& c : variant.name) c = char(std::tolower(uint8_t(c)));
        variant.size = 400;
        assets.push_back(variant);
        std::string longGroup = "Shared_Widget_Collection";
        while (longGroup.size() < 120) longGroup += "_Extended";
        assets.push_back({lastGroupNumber, longGroup, 0, kPackageClass, 200});
        std::string longName = "Decorative_Border";
        while (longName.size() < 150) longName += "_Variant";
        assets.push_back({int32_t(assets.size()), longName, 0, kTexture, 2048});
    }

    if (o.targetBytes) {
        uint64_t total = 0;
        for (const Asset& a : assets) total += a.size;
        const double scale = double(o.targetBytes) / double(total);
        for (Asset& a : assets) a.size = uint32_t(std::llround(double(a.size) * scale));
    }

    for (const Asset& a : assets) {
        BuiltExport e;
        e.classRef = classRefOf(a.kind);
        e.outerRef = a.outer;
        e.objectName = names.index(a.name);
        e.nameNumber = a.number;
        e.countWord = r.below(3);
        spec.exports.push_back(e);
    }
    const uint32_t nameCount = uint32_t(names.built().size());
    std::vector<BuiltBulkData> bulkData;
    uint32_t textures = 0;
    for (size_t i = 0; i < assets.size(); ++i) {
        spec.exports[i].data = makeData(r, assets[i].size, assets[i].kind == kClassCount
                                                               ? kMaterial : assets[i].kind,
                                        nameCount);
        // Textures keep their mip levels inline as bulk data, every other one LZO-compressed,
        // at the size drawn.
        if (assets[i].kind == kTexture && assets[i].size >= 512) {
            std::vector<BuiltBulkData> mips;
            spec.exports[i].data = textureWithMips(uint32_t(o.seed * 7919 + i), assets[i].size,
                                                   spec.exports[i].data, textures++ % 2 == 1,
                                                   &mips);
            for (BuiltBulkData& h : mips) h.exportIndex = uint32_t(i);
            bulkData.insert(bulkData.end(), mips.begin(), mips.end());
        }
    }
    spec.names = names.built();

    BuiltPackage plain = buildPackage(spec);
    setBulkDataOffsets(&plain, spec, bulkData);
    spec = PackageSpec();   // the export data are in the package now
    std::error_code error;
    std::filesystem::create_directories(o.outDir, error);
    const std::filesystem::path dir(o.outDir);
    if (!writeFile(dir / (o.stem + ".upk"), plain.bytes)) {
        std::fprintf(stderr, "make_sample: cannot write %s\n",
                     (dir / (o.stem + ".upk")).string().c_str());
        return 1;
    }
    std::printf("%s: %u exports, %u names, %u imports, %u bytes, %u bulk data headers in %u "
                "textures\n",
                (dir / (o.stem + ".upk")).string().c_str(), unsigned(assets.size()),
                unsigned(nameCount), unsigned(kClassCount + 1), unsigned(plain.bytes.size()),
                unsigned(bulkData.size()), unsigned(textures));
    if (o.compressed) {
        for (const uint32_t method : {2u, 1u}) {
            CompressOptions options;
            options.compressionFlags = method;
            options.engineLayout = true;
            options.extraFlags = 0;
            const CompressedPackage packed = compressPackage(plain, options);
            const std::filesystem::path name =
                dir / (o.stem + (method == 2 ? "Compressed.upk" : "Zlib.upk"));
            if (!writeFile(name, packed.bytes)) {
                std::fprintf(stderr, "make_sample: cannot write %s\n", name.string().c_str());
                return 1;
            }
            std::printf("%s: %u %s chunks, %u bytes\n", name.string().c_str(),
                        unsigned(packed.chunkCount), method == 2 ? "LZO" : "zlib",
                        unsigned(packed.bytes.size()));
        }
        const std::vector<uint8_t> whole = compressWholeFile(plain.bytes, 2);
        const std::filesystem::path name = dir / (o.stem + "WholeFile.upk");
        const std::string size = std::to_string(plain.bytes.size());
        if (!writeFile(name, whole) ||
            !writeFile(name.string() + ".uncompressed_size",
                       std::vector<uint8_t>(size.begin(), size.end()))) {
            std::fprintf(stderr, "make_sample: cannot write %s\n", name.string().c_str());
            return 1;
        }
        std::printf("%s: whole file, LZO, %u bytes (%s bytes uncompressed)\n",
                    name.string().c_str(), unsigned(whole.size()), size.c_str());
    }
    return 0;
}
