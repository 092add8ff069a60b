// Benchmark inputs: a package with a realistic export set, built with the package builder.
// The same seed and options give the same bytes on every machine.
//
// Sizes: the size mix of real packages (88.5 % of exports 100 B - 8 KiB, 10.5 % 8 - 64 KiB,
// 1 % 64 KiB - 4 MiB, skewed towards the low end). The large exports, 1 % of the count,
// carry about 60 % of the bytes, the medium ones about 25 %, the small ones 15 %.
//
// Content: each export's bytes are built the way a cooked package's are, by class.
// - Small exports (materials, properties, functions, cues ...): property-like records (name
//   index, type, size, then small integers, floats, names, zero runs or index runs), with a
//   few pieces of incompressible bytes; taken in pieces from one pool, as before.
// - Every other export starts with such records (its properties: 100 - 600 bytes, plus what
//   is left over where its native data does not fill the export exactly), then its native data:
//   - Texture2D (half the large exports, a third of the medium ones) and LightMapTexture2D:
//     a mip chain down to 1 x 1, each mip behind a bulk-data header (flags, count, size,
//     offset) and followed by its width and height. The texels are block-compressed the way
//     an encoder does it: for each 4 x 4 block the endpoints come from the block's colour
//     (and alpha) range, inset by 1/16, and every texel takes the nearest of the palette's
//     entries (DXT1: two RGB565 endpoints + 16 2-bit indices; DXT5: two alpha endpoints +
//     16 3-bit indices, then a DXT1 colour block). The images are smooth procedural ones:
//     tileable fractal value noise mapped through a material's two colours, some with bricks
//     or with a grain stretched along one axis, plus per-texel detail noise; normal maps from
//     the height field's slopes, alpha as a soft-edged mask or a smooth gloss, grey masks,
//     and light maps as charts of smooth light and shadow between black gutters. Each mip is
//     the box-filtered mip above it. Kinds: 40 % diffuse (DXT1), 25 % normal maps (DXT1),
//     20 % diffuse with alpha (DXT5), 15 % grey masks (DXT1): most of a game's textures are
//     colour and normal maps without alpha. Sizes are a whole number of blocks (not powers
//     of two) so that the chain fills the export.
//   - StaticMesh and SkeletalMesh (a fifth of the large and medium exports): one to six
//     patches of smooth surfaces (height fields, tubes, blobs) laid out as grids, one to
//     three levels of detail, each with its sections, float positions, packed tangent and
//     normal (four bytes each), UVs as halves or floats (one or two sets), for skeletal
//     meshes four bone indices and weights per vertex, and 16-bit indices of triangle lists
//     (diagonals as the surface falls) or strips; static meshes also carry the collision
//     triangles, skeletal ones the bone table.
//   - AnimSequence (a tenth): a track table, then compressed keys: quantized rotations
//     (three 16-bit components, or 11/11/10 bits inside a per-track range) and float
//     translations, following smooth curves; most tracks rotate, few move.
//   - SoundNodeWave (a tenth): an already-compressed audio stream, pages of random coded
//     bytes behind short page headers. Sounds are a minority of a content package's bytes.
//   - Medium materials, particle systems and anim sets: property records only.
//   With the class mix above, textures are about 45 % of the package's bytes, meshes 17 %,
//   animations and sounds 8 % each, property records the rest.
// - The exports are nested one to three levels under outer objects of class Package, in
//   shuffled table order.
// Only integer and plain floating-point arithmetic (+ - * /, square roots) is used, never
// the library's pow, exp or sin: their results may differ between machines.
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
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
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
    // in [lo, hi)
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// ---- Arithmetic that gives the same results everywhere ----------------------------------

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kPi = 3.14159265358979323846;

// Natural logarithm: the exponent (frexp is exact), then the atanh series of the mantissa.
double lnOf(double x) {
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.70710678118654752) {
        m *= 2;
        --e;
    }
    const double z = (m - 1) / (m + 1), z2 = z * z;
    double sum = 0, term = z;
    for (int k = 1; k < 40; k += 2) {
        sum += term / k;
        term *= z2;
    }
    return 2 * sum + e * kLn2;
}

// e^y: a power of two (ldexp is exact) times the Taylor series of what is left.
double expOf(double y) {
    const double q = y / kLn2;
    const int k = int(q < 0 ? q - 0.5 : q + 0.5);
    const double x = y - k * kLn2;
    double sum = 1, term = 1;
    for (int i = 1; i < 24; ++i) {
        term *= x / i;
        sum += term;
    }
    return std::ldexp(sum, k);
}

double powOf(double x, double y) {
    if (x <= 0) return 0;
    return y == 1 ? x : expOf(y * lnOf(x));
}

// sin(2 pi t) for t in turns: a table of a whole turn filled from the Taylor series (the
// first quadrant, mirrored), read with linear interpolation.
class SineTable {
  public:
    static constexpr int kSteps = 4096;
    SineTable() {
        for (int i = 0; i <= kSteps; ++i) {
            const int half = i % (kSteps / 2);
            const int a = half <= kSteps / 4 ? half : kSteps / 2 - half;
            const double x = a * (2 * kPi / kSteps), x2 = x * x;
            double term = x, sum = x;
            for (int k = 1; k < 10; ++k) {
                term *= -x2 / ((2 * k) * (2 * k + 1));
                sum += term;
            }
            table_[i] = (i % kSteps) >= kSteps / 2 ? -sum : sum;
        }
    }
    double sin(double t) const {
        t -= double(int64_t(t));
        if (t < 0) t += 1;
        double pos = t * kSteps;
        if (pos >= kSteps) pos -= kSteps;
        const int i = int(pos);
        const double f = pos - i;
        return table_[i] + (table_[i + 1] - table_[i]) * f;
    }
    double cos(double t) const { return sin(t + 0.25); }

  private:
    double table_[kSteps + 1];
};
const SineTable kSine;

const char* const kSyllables[] = {
    "Env", "Wood", "Stone", "Metal", "Char", "Hero", "Rock", "Tree", "Wall", "Floor", "Glass",
    "Fire", "Water", "Dust", "Light", "Dark", "Mat", "Tex", "Mesh", "Anim", "Idle", "Run",
    "Walk", "Fx", "Snd", "Amb", "Door", "Crate", "Lamp", "Gun", "Blade", "Cloth", "Skin",
    "Hair", "Eye", "Sky", "Cloud", "Grass", "Sand", "Ice", "Snow"};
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
template <typename T, size_t N>
constexpr size_t countOf(T (&)[N]) { return N; }

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

uint32_t logUniform(Rng& r, double lo, double hi, double skew) {
    const double u = powOf(r.unit(), skew);
    return uint32_t(lo * powOf(hi / lo, u));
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
void putHalf(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putWord(out, bits);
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
            for (int i = 0; i < 12; ++i) putFloat(out, base + float(r.unit() * 2 - 1));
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

struct Pools {
    std::vector<uint8_t> structured;
    std::vector<uint8_t> random;
};

const uint32_t kPieces[] = {512, 1024, 4096, 16384};

// Property-like bytes: pieces of the pools, a few of them incompressible (embedded
// already-compressed blobs, hashes).
void appendRecords(Rng& r, size_t size, const Pools& pools, std::vector<uint8_t>& out) {
    const size_t end = out.size() + size;
    while (out.size() < end) {
        const uint32_t piece = std::min<uint32_t>(uint32_t(end - out.size()), kPieces[r.below(4)]);
        const std::vector<uint8_t>& pool = r.unit() < 0.05 ? pools.random : pools.structured;
        const size_t at = r.below(uint32_t(pool.size() - piece));
        out.insert(out.end(), pool.begin() + at, pool.begin() + at + piece);
    }
}

// ---- Textures ---------------------------------------------------------------------------

// One octave of tileable value noise added to a field of w x h: a px x py lattice of values
// in [-amp, amp], wrapping at the edges, interpolated with smoothstep weights (16.16 fixed
// point).
void addOctave(Rng& r, std::vector<int32_t>& field, uint32_t w, uint32_t h, uint32_t px,
               uint32_t py, int32_t amp) {
    std::vector<int32_t> lattice(size_t(px) * py);
    for (int32_t& v : lattice) v = int32_t(r.below(uint32_t(2 * amp + 1))) - amp;
    auto weight = [](uint32_t f) {
        const int64_t x = f;
        return int32_t((x * x * (3 * 65536 - 2 * x)) >> 32);
    };
    std::vector<uint32_t> cell(w);
    std::vector<int32_t> wx(w);
    for (uint32_t x = 0; x < w; ++x) {
        const uint64_t g = (uint64_t(x) << 16) * px / w;
        cell[x] = uint32_t(g >> 16);
        wx[x] = weight(uint32_t(g & 0xffff));
    }
    std::vector<int32_t> row(px + 1);
    for (uint32_t y = 0; y < h; ++y) {
        const uint64_t g = (uint64_t(y) << 16) * py / h;
        const uint32_t c0 = uint32_t(g >> 16), c1 = (c0 + 1) % py;
        const int32_t wy = weight(uint32_t(g & 0xffff));
        for (uint32_t c = 0; c <= px; ++c) {
            const int32_t a = lattice[size_t(c0) * px + c % px];
            const int32_t b = lattice[size_t(c1) * px + c % px];
            row[c] = a + int32_t((int64_t(b - a) * wy) >> 16);
        }
        int32_t* out = field.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const int32_t a = row[cell[x]], b = row[cell[x] + 1];
            out[x] += a + (((b - a) * wx[x]) >> 16);
        }
    }
}

// Fractal noise: octaves from px x py cells over the image down to cells of about four
// texels (finer detail is the per-texel noise), each octave's amplitude gain/256 of the one
// before. The sum lies within about [-2 amp, 2 amp].
std::vector<int32_t> fractal(Rng& r, uint32_t w, uint32_t h, uint32_t px, uint32_t py,
                             int32_t amp, int32_t gain) {
    std::vector<int32_t> field(size_t(w) * h, 0);
    px = std::max<uint32_t>(1, std::min(px, w));
    py = std::max<uint32_t>(1, std::min(py, h));
    do {
        addOctave(r, field, w, h, px, py, amp);
        px *= 2;
        py *= 2;
        amp = amp * gain / 256;
    } while (px * 4 <= w && py * 4 <= h && amp > 0);
    return field;
}

int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Per-texel detail: a small xorshift, centred on zero.
struct Grain {
    uint32_t s;
    int32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return int32_t(s >> 24) - 128;
    }
};

struct Rgb { int32_t r, g, b; };

// A material's dark and light colours.
void materialColours(Rng& r, Rgb* dark, Rgb* light) {
    static const Rgb kMaterials[][2] = {
        {{88, 86, 84}, {172, 166, 160}},   // stone
        {{70, 45, 26}, {164, 112, 70}},    // wood
        {{58, 44, 30}, {142, 116, 84}},    // earth
        {{28, 58, 20}, {112, 150, 62}},    // foliage
        {{58, 62, 68}, {188, 192, 198}},   // metal
        {{98, 40, 30}, {182, 92, 70}},     // brick
        {{120, 82, 62}, {228, 180, 150}},  // skin
        {{150, 128, 90}, {222, 202, 160}}, // sand
        {{30, 30, 34}, {90, 90, 96}},      // rubber, cloth
    };
    const size_t m = r.below(countOf(kMaterials));
    auto vary = [&](Rgb c) {
        const int32_t d = int32_t(r.below(41)) - 20;
        return Rgb{clampByte(c.r + d + int32_t(r.below(17)) - 8),
                   clampByte(c.g + d + int32_t(r.below(17)) - 8),
                   clampByte(c.b + d + int32_t(r.below(17)) - 8)};
    };
    *dark = vary(kMaterials[m][0]);
    *light = vary(kMaterials[m][1]);
}

// Bricks or tiles laid over a field: mortar lines pulled to the dark end, each brick's own
// shade. Rows are offset by half a brick.
void addBricks(Rng& r, std::vector<int32_t>& field, uint32_t w, uint32_t h) {
    const uint32_t across = 2 + r.below(7), down = 2 + r.below(11);
    const uint32_t mortar = 1 + w / 256;
    std::vector<int32_t> shade(size_t(across) * down);
    for (int32_t& s : shade) s = int32_t(r.below(601)) - 300;
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t row = uint32_t(uint64_t(y) * down / h);
        const uint32_t inRow = y - uint32_t((uint64_t(row) * h + down - 1) / down);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sx = (x + (row & 1) * (w / across / 2)) % w;
            const uint32_t col = uint32_t(uint64_t(sx) * across / w);
            const uint32_t inCol = sx - uint32_t((uint64_t(col) * w + across - 1) / across);
            int32_t& v = field[size_t(y) * w + x];
            if (inRow < mortar || inCol < mortar) v = v / 4 - 1800;
            else v += shade[size_t(row) * across + col];
        }
    }
}

enum TextureKind { kDiffuse, kNormalMap, kDiffuseAlpha, kMask, kLightMap };

// The top mip's texels, RGBA.
std::vector<uint8_t> drawImage(Rng& r, TextureKind kind, uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 255);
    Grain grain{uint32_t(r.next() >> 32) | 1};
    const int32_t detail = 4 + int32_t(r.below(21));   // per-texel noise, of 255
    // Lattice: isotropic, or stretched along one axis (wood grain, streaks).
    uint32_t px = 2 + r.below(6), py = px;
    if (r.below(5) == 0) {
        if (r.below(2)) px = std::max<uint32_t>(1, px / 2), py *= 6;
        else py = std::max<uint32_t>(1, py / 2), px *= 6;
    }
    const int32_t gain = 110 + int32_t(r.below(60));
    const bool bricks = kind != kLightMap && r.below(6) == 0;
    if (kind == kLightMap) {
        // Charts of smooth light and shadow in rows, between black gutters.
        std::vector<int32_t> light = fractal(r, w, h, 2, 2, 1200, 120);
        std::vector<int32_t> shadow = fractal(r, w, h, 3, 3, 1500, 140);
        const Rgb tint{200 + int32_t(r.below(56)), 190 + int32_t(r.below(50)),
                       160 + int32_t(r.below(80))};
        const uint32_t gutter = 2;
        std::vector<int32_t> chartLevel(size_t(w) * h, -1);
        for (uint32_t y0 = 0; y0 < h;) {
            const uint32_t rowH = std::min(h - y0, std::max<uint32_t>(4, h / (3 + r.below(6))));
            for (uint32_t x0 = 0; x0 < w;) {
                const uint32_t colW = std::min(w - x0, std::max<uint32_t>(4, w / (2 + r.below(7))));
                const int32_t level = 40 + int32_t(r.below(140));
                for (uint32_t y = y0 + gutter; y + gutter < y0 + rowH; ++y)
                    for (uint32_t x = x0 + gutter; x + gutter < x0 + colW; ++x)
                        chartLevel[size_t(y) * w + x] = level;
                x0 += colW;
            }
            y0 += rowH;
        }
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            uint8_t* p = &rgba[i * 4];
            if (chartLevel[i] < 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            int32_t v = chartLevel[i] + light[i] / 24;
            const int32_t s = shadow[i];   // soft shadow edge where the field crosses zero
            if (s > 200) v = v / 3;
            else if (s > -200) v = v - (v - v / 3) * (s + 200) / 400;
            v += grain.next() * detail / 512;
            p[0] = uint8_t(clampByte(v * tint.r / 255));
            p[1] = uint8_t(clampByte(v * tint.g / 255));
            p[2] = uint8_t(clampByte(v * tint.b / 255));
        }
        return rgba;
    }
    std::vector<int32_t> field = fractal(r, w, h, px, py, 1024, gain);
    if (bricks) addBricks(r, field, w, h);
    if (kind == kNormalMap) {
        // The field as heights; the normal from its slopes (wrapping: the texture tiles).
        const int32_t strength = 2 + int32_t(r.below(10));
        for (uint32_t y = 0; y < h; ++y) {
            const size_t up = size_t((y + h - 1) % h) * w, down = size_t((y + 1) % h) * w;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t left = (x + w - 1) % w, right = (x + 1) % w;
                const int32_t g = grain.next() * detail / 64;
                const double dx = double(field[size_t(y) * w + left] - field[size_t(y) * w + right] + g);
                const double dy = double(field[up + x] - field[down + x] + g);
                const double nx = dx * strength / 4, ny = dy * strength / 4, nz = 256;
                const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
                uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
                p[0] = uint8_t(clampByte(int32_t(128 + 127 * nx / len)));
                p[1] = uint8_t(clampByte(int32_t(128 + 127 * ny / len)));
                p[2] = uint8_t(clampByte(int32_t(128 + 127 * nz / len)));
            }
        }
        return rgba;
    }
    Rgb dark, light;
    materialColours(r, &dark, &light);
    if (kind == kMask) dark = {0, 0, 0}, light = {255, 255, 255};
    const int32_t contrast = kind == kMask ? 24 + int32_t(r.below(24)) : 16;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const int32_t t = clampByte(128 + field[i] * contrast / 256);
        const int32_t g = grain.next() * detail / 128;
        uint8_t* p = &rgba[i * 4];
        p[0] = uint8_t(clampByte(dark.r + (light.r - dark.r) * t / 255 + g));
        p[1] = uint8_t(clampByte(dark.g + (light.g - dark.g) * t / 255 + g));
        p[2] = uint8_t(clampByte(dark.b + (light.b - dark.b) * t / 255 + g));
    }
    if (kind == kDiffuseAlpha) {
        std::vector<int32_t> alpha = fractal(r, w, h, 2 + r.below(6), 2 + r.below(6), 1024, 128);
        const bool mask = r.below(2) == 0;   // cut-out mask (foliage, decals), else gloss
        const int32_t edge = 2 + int32_t(r.below(14));
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const int32_t a = mask ? clampByte(128 + alpha[i] * edge / 16)
                                   : clampByte(128 + alpha[i] / 12 + grain.next() * detail / 256);
            rgba[i * 4 + 3] = uint8_t(a);
        }
    }
    return rgba;
}

// The next mip: each texel the rounded mean of the 2 x 2 above it.
std::vector<uint8_t> halveImage(const std::vector<uint8_t>& src, uint32_t w, uint32_t h,
                                uint32_t* nw, uint32_t* nh) {
    *nw = std::max<uint32_t>(1, w / 2);
    *nh = std::max<uint32_t>(1, h / 2);
    std::vector<uint8_t> out(size_t(*nw) * *nh * 4);
    for (uint32_t y = 0; y < *nh; ++y) {
        const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        for (uint32_t x = 0; x < *nw; ++x) {
            const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            for (int c = 0; c < 4; ++c) {
                const uint32_t sum = src[(size_t(y0) * w + x0) * 4 + c] + src[(size_t(y0) * w + x1) * 4 + c] +
                                     src[(size_t(y1) * w + x0) * 4 + c] + src[(size_t(y1) * w + x1) * 4 + c];
                out[(size_t(y) * *nw + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
        }
    }
    return out;
}

uint16_t pack565(const int32_t c[3]) {
    return uint16_t(((c[0] * 31 + 127) / 255) << 11 | ((c[1] * 63 + 127) / 255) << 5 |
                    ((c[2] * 31 + 127) / 255));
}

// DXT1 colour block: endpoints from the block's colour range inset by 1/16, each texel the
// nearest of the four palette colours (the two endpoints and the two thirds between them).
void encodeColourBlock(const uint8_t (*px)[4], uint8_t* out) {
    int32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min<int32_t>(lo[c], px[i][c]);
            hi[c] = std::max<int32_t>(hi[c], px[i][c]);
        }
    for (int c = 0; c < 3; ++c) {
        const int32_t inset = (hi[c] - lo[c]) >> 4;
        lo[c] += inset;
        hi[c] -= inset;
    }
    // The channels grow together, so c0 >= c1: the four-colour form (c0 == c1: one colour).
    const uint16_t c0 = pack565(hi), c1 = pack565(lo);
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    uint32_t indices = 0;
    if (c0 != c1) {
        int32_t pal[4][3];
        const uint16_t ends[2] = {c0, c1};
        for (int e = 0; e < 2; ++e) {
            const int32_t r5 = ends[e] >> 11, g6 = (ends[e] >> 5) & 63, b5 = ends[e] & 31;
            pal[e][0] = r5 << 3 | r5 >> 2;
            pal[e][1] = g6 << 2 | g6 >> 4;
            pal[e][2] = b5 << 3 | b5 >> 2;
        }
        for (int c = 0; c < 3; ++c) {
            pal[2][c] = (2 * pal[0][c] + pal[1][c]) / 3;
            pal[3][c] = (pal[0][c] + 2 * pal[1][c]) / 3;
        }
        for (int i = 0; i < 16; ++i) {
            int32_t best = 0, bestDistance = INT32_MAX;
            for (int k = 0; k < 4; ++k) {
                const int32_t dr = px[i][0] - pal[k][0], dg = px[i][1] - pal[k][1],
                              db = px[i][2] - pal[k][2];
                const int32_t d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) bestDistance = d, best = k;
            }
            indices |= uint32_t(best) << (2 * i);
        }
    }
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(indices >> (8 * i));
}

// DXT5 alpha block: the block's alpha range as the two endpoints, six steps between them,
// each texel the nearest of the eight.
void encodeAlphaBlock(const uint8_t (*px)[4], uint8_t* out) {
    int32_t lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = std::min<int32_t>(lo, px[i][3]);
        hi = std::max<int32_t>(hi, px[i][3]);
    }
    out[0] = uint8_t(hi);
    out[1] = uint8_t(lo);
    uint64_t indices = 0;
    if (hi != lo) {
        int32_t pal[8] = {hi, lo};
        for (int k = 2; k < 8; ++k) pal[k] = ((8 - k) * hi + (k - 1) * lo) / 7;
        for (int i = 0; i < 16; ++i) {
            int32_t best = 0, bestDistance = 256;
            for (int k = 0; k < 8; ++k) {
                const int32_t d = std::abs(px[i][3] - pal[k]);
                if (d < bestDistance) bestDistance = d, best = k;
            }
            indices |= uint64_t(best) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(indices >> (8 * i));
}

// One mip, block by block (texels past the edge repeat the last row and column).
void encodeMip(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool alpha,
               std::vector<uint8_t>& out) {
    uint8_t block[16][4];
    uint8_t encoded[16];
    for (uint32_t by = 0; by < (h + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = std::min(bx * 4 + i % 4, w - 1), y = std::min(by * 4 + i / 4, h - 1);
                std::memcpy(block[i], &rgba[(size_t(y) * w + x) * 4], 4);
            }
            if (alpha) {
                encodeAlphaBlock(block, encoded);
                encodeColourBlock(block, encoded + 8);
            } else {
                encodeColourBlock(block, encoded);
            }
            out.insert(out.end(), encoded, encoded + (alpha ? 16 : 8));
        }
}

// Bytes of a texture's native data: the mip count, per mip a bulk-data header (16), the
// blocks and the size (8), then the texture's GUID (16).
uint64_t textureBytes(uint32_t w, uint32_t h, uint32_t blockBytes) {
    uint64_t bytes = 4 + 16;
    for (;;) {
        bytes += 16 + uint64_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes + 8;
        if (w == 1 && h == 1) return bytes;
        w = std::max<uint32_t>(1, w / 2);
        h = std::max<uint32_t>(1, h / 2);
    }
}

// A texture whose native data fits in budget, or nothing when even 4 x 4 does not.
void appendTexture(Rng& r, TextureKind kind, uint32_t budget, std::vector<uint8_t>& out) {
    const bool alpha = kind == kDiffuseAlpha;
    const uint32_t blockBytes = alpha ? 16 : 8;
    static const int kAspects[] = {0, 0, 0, 0, 1, 1, -1, 2};   // width = height x 2^a
    const int aspect = kind == kLightMap ? 0 : kAspects[r.below(countOf(kAspects))];
    auto widthOf = [&](uint32_t rows) {
        return aspect >= 0 ? rows << aspect : std::max<uint32_t>(1, rows >> -aspect);
    };
    uint32_t rows = 0;   // the top mip's height in blocks
    while (textureBytes(4 * widthOf(rows + 1), 4 * (rows + 1), blockBytes) <= budget) ++rows;
    if (rows == 0) return;
    uint32_t w = 4 * widthOf(rows), h = 4 * rows;
    std::vector<uint8_t> image = drawImage(r, kind, w, h);
    uint32_t mips = 1;
    for (uint32_t mw = w, mh = h; mw > 1 || mh > 1; ++mips) {
        mw = std::max<uint32_t>(1, mw / 2);
        mh = std::max<uint32_t>(1, mh / 2);
    }
    putWord(out, mips);
    uint32_t offset = 0x40000 + r.below(1u << 26);   // where the bulk data would lie in the file
    for (;;) {
        const uint32_t bytes = ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
        putWord(out, 0);
        putWord(out, bytes);
        putWord(out, bytes);
        putWord(out, offset + 16);
        encodeMip(image, w, h, alpha, out);
        putWord(out, w);
        putWord(out, h);
        offset += 24 + bytes;
        if (w == 1 && h == 1) break;
        uint32_t nw, nh;
        image = halveImage(image, w, h, &nw, &nh);
        w = nw;
        h = nh;
    }
    for (int i = 0; i < 4; ++i) putWord(out, uint32_t(r.next() >> 32));   // the GUID
}

// ---- Meshes -----------------------------------------------------------------------------

struct Vec3 {
    double x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalized(Vec3 a) {
    const double len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return len > 0 ? Vec3{a.x / len, a.y / len, a.z / len} : Vec3{0, 0, 1};
}

// A smooth surface over (u, v) in [0, 1]^2.
struct Surface {
    int kind;   // 0 height field, 1 tube, 2 blob
    Vec3 origin;
    double size[3];
    double freq[3][2], phase[3], weight[3];
};

Surface drawSurface(Rng& r, double scale) {
    Surface s;
    s.kind = int(r.below(3));
    s.origin = {r.between(-scale, scale), r.between(-scale, scale), r.between(-scale, scale)};
    for (double& d : s.size) d = scale * r.between(0.2, 1.0);
    for (int i = 0; i < 3; ++i) {
        s.freq[i][0] = double(1 + r.below(4));
        s.freq[i][1] = double(1 + r.below(4));
        s.phase[i] = r.unit();
        s.weight[i] = r.between(0.05, 0.3) / (i + 1);
    }
    return s;
}

Vec3 surfacePoint(const Surface& s, double u, double v) {
    double wave = 0;
    for (int i = 0; i < 3; ++i)
        wave += s.weight[i] * kSine.sin(s.freq[i][0] * u + s.freq[i][1] * v + s.phase[i]);
    Vec3 p;
    if (s.kind == 0) {
        p = {s.size[0] * u, s.size[1] * v, s.size[2] * wave};
    } else if (s.kind == 1) {
        const double radius = s.size[0] * (1 + wave);
        p = {radius * kSine.cos(u), radius * kSine.sin(u), s.size[2] * 2 * v};
    } else {
        const double radius = s.size[0] * (1 + wave);
        const double ring = kSine.sin(v / 2);
        p = {radius * ring * kSine.cos(u), radius * ring * kSine.sin(u), radius * kSine.cos(v / 2)};
    }
    return {p.x + s.origin.x, p.y + s.origin.y, p.z + s.origin.z};
}

uint16_t toHalf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    const uint32_t sign = (b >> 16) & 0x8000;
    const int32_t exponent = int32_t((b >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = b & 0x7fffff;
    if (exponent >= 31) return uint16_t(sign | 0x7c00);
    if (exponent <= 0) {
        if (exponent < -10) return uint16_t(sign);
        mantissa |= 0x800000;
        const uint32_t shift = uint32_t(14 - exponent);
        return uint16_t(sign | ((mantissa + (1u << (shift - 1))) >> shift));
    }
    return uint16_t((sign | uint32_t(exponent) << 10 | mantissa >> 13) + ((mantissa >> 12) & 1));
}

// A unit vector in four bytes (x, y, z at 127.5 per unit around 128, then w).
void putPackedNormal(std::vector<uint8_t>& out, Vec3 n, uint8_t w) {
    out.push_back(uint8_t(clampByte(int32_t(n.x * 127.5 + 128))));
    out.push_back(uint8_t(clampByte(int32_t(n.y * 127.5 + 128))));
    out.push_back(uint8_t(clampByte(int32_t(n.z * 127.5 + 128))));
    out.push_back(w);
}

struct Patch {
    Surface surface;
    double across, down;   // grid cells per unit of resolution
    uint32_t tileU, tileV;
};

struct MeshFormat {
    bool skeletal, halfUvs, strips, colours;
    uint32_t uvSets, lods, bones;
};

uint32_t gridCells(double perUnit, uint32_t resolution, uint32_t lod) {
    return std::max<uint32_t>(1, uint32_t(perUnit * resolution) >> lod);
}

uint64_t stripIndices(uint32_t gu, uint32_t gv) { return uint64_t(gv) * 2 * (gu + 1) + 2 * (gv - 1); }

// Bytes of a mesh's native data at a resolution, and the largest level's vertex count.
uint64_t meshBytes(const std::vector<Patch>& patches, const MeshFormat& f, uint32_t resolution,
                   uint32_t* vertices) {
    const uint64_t uv = f.uvSets * (f.halfUvs ? 4 : 8);
    uint64_t bytes = 28 + 4 + (f.skeletal ? 4 + 40ull * f.bones : 0);
    *vertices = 0;
    for (uint32_t lod = 0; lod < f.lods; ++lod) {
        uint64_t v = 0, indices = 0, triangles = 0;
        for (const Patch& p : patches) {
            const uint32_t gu = gridCells(p.across, resolution, lod), gv = gridCells(p.down, resolution, lod);
            v += uint64_t(gu + 1) * (gv + 1);
            indices += f.strips ? stripIndices(gu, gv) : 6ull * gu * gv;
            triangles += 2ull * gu * gv;
        }
        if (lod == 0) *vertices = uint32_t(std::min<uint64_t>(v, UINT32_MAX));
        bytes += 4 + 28ull * patches.size();
        bytes += 12 + v * (8 + uv + (f.skeletal ? 8 + 12 : 0));
        if (!f.skeletal) bytes += 8 + 12 * v + (f.colours ? 8 + 4 * v : 0);
        bytes += 8 + 2 * indices;
        if (!f.skeletal && lod == 0) bytes += 8 + 8 * triangles;
    }
    return bytes;
}

void appendMesh(Rng& r, bool skeletal, uint32_t budget, std::vector<uint8_t>& out) {
    MeshFormat f;
    f.skeletal = skeletal;
    f.halfUvs = r.below(3) != 0;
    f.strips = r.below(4) == 0;
    f.colours = !skeletal && r.below(5) == 0;
    f.uvSets = skeletal ? 1 : 1 + r.below(2);
    f.lods = 1 + r.below(3);
    f.bones = skeletal ? 20 + r.below(60) : 0;
    const double scale = r.between(20, 400);
    std::vector<Patch> patches(1 + r.below(6));
    for (Patch& p : patches) {
        p.surface = drawSurface(r, scale);
        p.across = r.between(0.5, 2.0);
        p.down = r.between(0.5, 2.0);
        p.tileU = 1 + r.below(4);
        p.tileV = 1 + r.below(4);
    }
    // The finest resolution that fits, with 16-bit indices.
    uint32_t lo = 0, hi = 4096, vertices = 0;
    while (lo < hi) {
        const uint32_t mid = (lo + hi + 1) / 2;
        if (meshBytes(patches, f, mid, &vertices) <= budget && vertices <= 65535) lo = mid;
        else hi = mid - 1;
    }
    if (lo == 0) return;
    const uint32_t resolution = lo;
    const size_t start = out.size();
    const uint64_t expected = meshBytes(patches, f, resolution, &vertices);

    // Bounds: origin, extent, radius.
    for (int i = 0; i < 7; ++i) putFloat(out, float(r.between(-scale, scale)));
    putWord(out, f.lods);
    if (skeletal) {
        putWord(out, f.bones);
        for (uint32_t b = 0; b < f.bones; ++b) {
            putWord(out, 40 + r.below(300));   // name
            putWord(out, 0);                   // flags
            const double angle = r.unit();
            putFloat(out, 0);
            putFloat(out, 0);
            putFloat(out, float(kSine.sin(angle / 2)));
            putFloat(out, float(kSine.cos(angle / 2)));
            for (int i = 0; i < 3; ++i) putFloat(out, float(r.between(-scale, scale) / 8));
            putWord(out, b ? r.below(b) : 0);   // parent
        }
    }
    for (uint32_t lod = 0; lod < f.lods; ++lod) {
        struct Grid { uint32_t gu, gv, firstVertex; uint64_t firstIndex; };
        std::vector<Grid> grids;
        uint32_t v = 0;
        uint64_t indexCount = 0;
        for (const Patch& p : patches) {
            const uint32_t gu = gridCells(p.across, resolution, lod), gv = gridCells(p.down, resolution, lod);
            grids.push_back({gu, gv, v, indexCount});
            v += (gu + 1) * (gv + 1);
            indexCount += f.strips ? stripIndices(gu, gv) : 6ull * gu * gv;
        }
        // Sections: material, first index, triangles, first and last vertex, flags.
        putWord(out, uint32_t(patches.size()));
        for (size_t s = 0; s < patches.size(); ++s) {
            putWord(out, uint32_t(s));
            putWord(out, uint32_t(grids[s].firstIndex));
            putWord(out, 2 * grids[s].gu * grids[s].gv);
            putWord(out, grids[s].firstVertex);
            putWord(out, grids[s].firstVertex + (grids[s].gu + 1) * (grids[s].gv + 1) - 1);
            putWord(out, 1);
            putWord(out, 0);
        }
        // Vertices: positions, tangent frames and UVs, per patch row by row.
        std::vector<Vec3> positions;
        std::vector<uint8_t> frames, colours;
        positions.reserve(v);
        const uint32_t uvBytes = f.uvSets * (f.halfUvs ? 4 : 8);
        const uint32_t stride = 8 + uvBytes + (skeletal ? 8 + 12 : 0);
        frames.reserve(size_t(v) * stride);
        uint32_t firstBone = 0;
        for (size_t s = 0; s < patches.size(); ++s) {
            const Patch& p = patches[s];
            const Grid& g = grids[s];
            const double e = 1.0 / 4096;
            const uint32_t chain = std::min<uint32_t>(f.bones ? f.bones : 1, 2 + g.gv / 4);
            for (uint32_t j = 0; j <= g.gv; ++j)
                for (uint32_t i = 0; i <= g.gu; ++i) {
                    const double u = double(i) / g.gu, w = double(j) / g.gv;
                    const Vec3 pos = surfacePoint(p.surface, u, w);
                    const Vec3 du = surfacePoint(p.surface, u + e, w) - surfacePoint(p.surface, u - e, w);
                    const Vec3 dv = surfacePoint(p.surface, u, w + e) - surfacePoint(p.surface, u, w - e);
                    const Vec3 n = normalized(cross(du, dv));
                    positions.push_back(pos);
                    putPackedNormal(frames, normalized(du), 0);
                    putPackedNormal(frames, n, 255);
                    if (skeletal) {
                        const double along = w * (chain - 1);
                        const uint32_t b0 = uint32_t(along);
                        const uint32_t weight = uint32_t((along - b0) * 255);
                        frames.push_back(uint8_t((firstBone + b0) % f.bones));
                        frames.push_back(uint8_t((firstBone + b0 + 1) % f.bones));
                        frames.push_back(0);
                        frames.push_back(0);
                        frames.push_back(uint8_t(255 - weight));
                        frames.push_back(uint8_t(weight));
                        frames.push_back(0);
                        frames.push_back(0);
                        putFloat(frames, float(pos.x));
                        putFloat(frames, float(pos.y));
                        putFloat(frames, float(pos.z));
                    }
                    for (uint32_t set = 0; set < f.uvSets; ++set) {
                        // The first set tiles the material; the second lays the patch out in
                        // the light map.
                        const double tu = set == 0 ? u * p.tileU : (double(s) + u * 0.9) / patches.size();
                        const double tv = set == 0 ? w * p.tileV : w;
                        if (f.halfUvs) {
                            putHalf(frames, toHalf(float(tu)));
                            putHalf(frames, toHalf(float(tv)));
                        } else {
                            putFloat(frames, float(tu));
                            putFloat(frames, float(tv));
                        }
                    }
                    if (f.colours) {
                        const double shade = 0.75 + 0.25 * kSine.sin(u + 2 * w + p.surface.phase[0]);
                        for (int c = 0; c < 3; ++c) colours.push_back(uint8_t(shade * 255));
                        colours.push_back(255);
                    }
                }
            firstBone += chain;
        }
        if (!skeletal) {
            putWord(out, 12);
            putWord(out, v);
            for (const Vec3& pos : positions) {
                putFloat(out, float(pos.x));
                putFloat(out, float(pos.y));
                putFloat(out, float(pos.z));
            }
        }
        putWord(out, f.uvSets);
        putWord(out, stride);
        putWord(out, v);
        out.insert(out.end(), frames.begin(), frames.end());
        if (f.colours) {
            putWord(out, 4);
            putWord(out, v);
            out.insert(out.end(), colours.begin(), colours.end());
        }
        // Indices: triangle lists, each quad cut along the diagonal its surface folds on
        // (here: a coin), or one strip per patch, rows joined by repeated indices.
        putWord(out, 2);
        putWord(out, uint32_t(indexCount));
        std::vector<uint16_t> triangles;   // the collision copy: three corners and a material
        for (size_t s = 0; s < patches.size(); ++s) {
            const Grid& g = grids[s];
            const uint32_t row = g.gu + 1;
            for (uint32_t j = 0; j < g.gv; ++j) {
                if (f.strips) {
                    if (j > 0) {
                        putHalf(out, uint16_t(g.firstVertex + j * row + g.gu));
                        putHalf(out, uint16_t(g.firstVertex + j * row));
                    }
                    for (uint32_t i = 0; i <= g.gu; ++i) {
                        putHalf(out, uint16_t(g.firstVertex + j * row + i));
                        putHalf(out, uint16_t(g.firstVertex + (j + 1) * row + i));
                    }
                }
                for (uint32_t i = 0; i < g.gu; ++i) {
                    const uint16_t a = uint16_t(g.firstVertex + j * row + i), b = uint16_t(a + 1),
                                   c = uint16_t(a + row), d = uint16_t(c + 1);
                    const uint16_t corners[2][6] = {{a, c, b, b, c, d}, {a, c, d, a, d, b}};
                    const uint16_t* t = corners[r.below(2)];
                    if (!f.strips)
                        for (int k = 0; k < 6; ++k) putHalf(out, t[k]);
                    if (!skeletal && lod == 0)
                        for (int k = 0; k < 6; k += 3)
                            triangles.insert(triangles.end(), {t[k], t[k + 1], t[k + 2], uint16_t(s)});
                }
            }
        }
        if (!skeletal && lod == 0) {
            putWord(out, 8);
            putWord(out, uint32_t(triangles.size() / 4));
            for (uint16_t t : triangles) putHalf(out, t);
        }
    }
    if (out.size() - start != expected) {
        std::fprintf(stderr, "bench_make_package: mesh of %zu bytes, planned %llu\n",
                     out.size() - start, static_cast<unsigned long long>(expected));
        std::abort();
    }
}

// ---- Animations -------------------------------------------------------------------------

struct Curve {
    double centre, amplitude[2], cycles[2], phase[2];
    double at(double t) const {
        return centre + amplitude[0] * kSine.sin(cycles[0] * t + phase[0]) +
               amplitude[1] * kSine.sin(cycles[1] * t + phase[1]);
    }
};

Curve drawCurve(Rng& r, double centre, double amplitude) {
    Curve c;
    c.centre = centre;
    c.amplitude[0] = amplitude * r.between(0.2, 1.0);
    c.amplitude[1] = c.amplitude[0] * r.between(0.05, 0.3);
    c.cycles[0] = double(1 + r.below(4));
    c.cycles[1] = double(3 + r.below(9));
    c.phase[0] = r.unit();
    c.phase[1] = r.unit();
    return c;
}

struct Track {
    bool rotates, moves;
    Curve rotation[3], translation[3];
};

// Bytes of a track's keys: translations (12 per key), rotations (6 per key, padded to 4 with
// 0x55; or 4 per key after a range of 24).
uint64_t trackBytes(const Track& t, uint32_t frames, bool packed32) {
    const uint64_t rotationKeys = t.rotates ? frames : 1;
    uint64_t bytes = 12 * uint64_t(t.moves ? frames : 1);
    if (packed32) bytes += (t.rotates ? 24 : 0) + 4 * rotationKeys;
    else bytes += (6 * rotationKeys + 3) / 4 * 4;
    return bytes;
}

uint64_t animationBytes(const std::vector<Track>& tracks, uint32_t frames, bool packed32) {
    uint64_t bytes = 16 + 16ull * tracks.size() + 4;
    for (const Track& t : tracks) bytes += trackBytes(t, frames, packed32);
    return bytes;
}

void appendAnimation(Rng& r, uint32_t budget, std::vector<uint8_t>& out) {
    const bool packed32 = r.below(2) == 0;
    std::vector<Track> tracks(20 + r.below(100));
    const double reach = r.between(5, 60);
    for (size_t k = 0; k < tracks.size(); ++k) {
        Track& t = tracks[k];
        t.rotates = r.below(5) != 0;
        t.moves = k == 0 || r.below(12) == 0;
        for (Curve& c : t.rotation) c = drawCurve(r, r.between(-0.5, 0.5), t.rotates ? 0.3 : 0);
        for (Curve& c : t.translation) c = drawCurve(r, r.between(-reach, reach), t.moves ? reach / 4 : 0);
    }
    while (tracks.size() > 1 && animationBytes(tracks, 2, packed32) > budget) tracks.pop_back();
    if (animationBytes(tracks, 2, packed32) > budget) return;
    uint32_t lo = 2, hi = 1u << 20;
    while (lo < hi) {
        const uint32_t mid = (lo + hi + 1) / 2;
        if (animationBytes(tracks, mid, packed32) <= budget) lo = mid;
        else hi = mid - 1;
    }
    const uint32_t frames = lo;
    putWord(out, frames);
    putFloat(out, 30.0f);
    putWord(out, uint32_t(tracks.size()));
    putWord(out, packed32 ? 1 : 0);
    uint32_t at = 0;
    for (const Track& t : tracks) {
        const uint32_t moveKeys = t.moves ? frames : 1, turnKeys = t.rotates ? frames : 1;
        putWord(out, at);
        putWord(out, moveKeys);
        putWord(out, at + 12 * moveKeys);
        putWord(out, turnKeys);
        at += uint32_t(trackBytes(t, frames, packed32));
    }
    putWord(out, at);
    for (const Track& t : tracks) {
        const uint32_t moveKeys = t.moves ? frames : 1, turnKeys = t.rotates ? frames : 1;
        for (uint32_t k = 0; k < moveKeys; ++k)
            for (const Curve& c : t.translation) putFloat(out, float(c.at(double(k) / frames)));
        if (packed32) {
            double lo3[3], extent[3];
            for (int c = 0; c < 3; ++c) {
                const Curve& q = t.rotation[c];
                const double reachOf = q.amplitude[0] + q.amplitude[1];
                lo3[c] = q.centre - reachOf;
                extent[c] = 2 * reachOf;
            }
            if (t.rotates)
                for (int c = 0; c < 6; ++c) putFloat(out, float(c < 3 ? lo3[c] : extent[c - 3]));
            for (uint32_t k = 0; k < turnKeys; ++k) {
                uint32_t q[3];
                for (int c = 0; c < 3; ++c) {
                    const uint32_t top = c < 2 ? 2047 : 1023;
                    const double x = extent[c] > 0 ? (t.rotation[c].at(double(k) / frames) - lo3[c]) / extent[c] : 0.5;
                    q[c] = uint32_t(std::min(1.0, std::max(0.0, x)) * top + 0.5);
                }
                putWord(out, q[0] << 21 | q[1] << 10 | q[2]);
            }
        } else {
            for (uint32_t k = 0; k < turnKeys; ++k)
                for (const Curve& c : t.rotation) {
                    const double x = std::min(1.0, std::max(-1.0, c.at(double(k) / frames)));
                    putHalf(out, uint16_t(int32_t((x + 1) * 32767.5)));
                }
            while (out.size() % 4) out.push_back(0x55);
        }
    }
}

// ---- Sounds -----------------------------------------------------------------------------

// An already-compressed stream: pages of a 27-byte header (sync word, version, type,
// 64-bit sample position, stream serial, page number, checksum, segment count), a table of
// segment lengths and the coded bytes (random: compressed audio does not compress again).
void appendSound(Rng& r, uint32_t budget, std::vector<uint8_t>& out) {
    if (budget < 64) return;
    putWord(out, 0);
    putWord(out, budget - 16);
    putWord(out, budget - 16);
    putWord(out, 0x40000 + r.below(1u << 26));
    const size_t end = out.size() + (budget - 16);
    const uint32_t serial = uint32_t(r.next());
    uint64_t samples = 0;
    for (uint32_t page = 0; out.size() < end; ++page) {
        const size_t left = end - out.size();
        if (left < 28 + 1) {
            for (size_t i = 0; i < left; ++i) out.push_back(uint8_t(r.next()));
            break;
        }
        uint32_t segments = 16 + r.below(17);
        std::vector<uint8_t> lacing(segments, 255);
        lacing.back() = uint8_t(r.below(255));
        if (left < 27 + segments + 255 * (segments - 1) + lacing.back()) {
            // The last page takes what is left.
            const uint32_t rest = uint32_t(left - 27);
            segments = (rest + 255) / 256;
            lacing.assign(segments, 255);
            lacing.back() = uint8_t(rest - 256 * segments + 255);
        }
        uint32_t payload = 0;
        for (uint8_t l : lacing) payload += l;
        samples += payload * 8ull;
        out.insert(out.end(), {0x4f, 0x67, 0x67, 0x53, 0, uint8_t(page == 0 ? 2 : 0)});
        putWord(out, uint32_t(samples));
        putWord(out, uint32_t(samples >> 32));
        putWord(out, serial);
        putWord(out, page);
        putWord(out, uint32_t(r.next()));
        out.push_back(uint8_t(segments));
        out.insert(out.end(), lacing.begin(), lacing.end());
        for (uint32_t i = 0; i < payload; i += 8) {
            const uint64_t v = r.next();
            const uint32_t n = std::min<uint32_t>(8, payload - i);
            for (uint32_t k = 0; k < n; ++k) out.push_back(uint8_t(v >> (8 * k)));
        }
    }
}

// ---- One export -------------------------------------------------------------------------

std::vector<uint8_t> exportContent(Rng& r, uint32_t size, SizeKind kind, const char* cls,
                                   const Pools& pools) {
    std::vector<uint8_t> out;
    out.reserve(size);
    const std::string c = cls;
    const bool native = kind != kSmall &&
                        (c == "Texture2D" || c == "LightMapTexture2D" || c == "StaticMesh" ||
                         c == "SkeletalMesh" || c == "AnimSequence" || c == "SoundNodeWave");
    const uint32_t properties = 100 + r.below(500);
    if (!native || size < properties + 64) {
        appendRecords(r, size, pools, out);
        return out;
    }
    std::vector<uint8_t> body;
    body.reserve(size);
    const uint32_t budget = size - properties;
    if (c == "Texture2D") {
        static const TextureKind kKinds[] = {kDiffuse, kDiffuse, kDiffuse, kDiffuse, kDiffuse,
                                             kDiffuse, kDiffuse, kDiffuse, kNormalMap, kNormalMap,
                                             kNormalMap, kNormalMap, kNormalMap, kDiffuseAlpha,
                                             kDiffuseAlpha, kDiffuseAlpha, kDiffuseAlpha, kMask,
                                             kMask, kMask};
        appendTexture(r, kKinds[r.below(countOf(kKinds))], budget, body);
    } else if (c == "LightMapTexture2D") {
        appendTexture(r, kLightMap, budget, body);
    } else if (c == "StaticMesh" || c == "SkeletalMesh") {
        appendMesh(r, c == "SkeletalMesh", budget, body);
    } else if (c == "AnimSequence") {
        appendAnimation(r, budget, body);
    } else {
        appendSound(r, budget, body);
    }
    appendRecords(r, size - body.size(), pools, out);
    out.insert(out.end(), body.begin(), body.end());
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

    Pools pools;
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
    // Each export's data from its own seed, the seeds drawn in table order: the content
    // depends neither on the shuffle's details nor on the threads that make it. The largest
    // exports first, so that the threads finish together.
    struct Job { size_t position; uint32_t size; uint64_t seed; };
    std::vector<Job> jobs;
    for (size_t p = 0; p < total; ++p) {
        const uint32_t item = order[p];
        if (item >= outers.size()) jobs.push_back({p, leaves[item - outers.size()].size, r.next() | 1});
    }
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.size > b.size; });
    std::atomic<size_t> nextJob{0};
    auto work = [&] {
        for (size_t k; (k = nextJob.fetch_add(1)) < jobs.size();) {
            const Leaf& leaf = leaves[order[jobs[k].position] - outers.size()];
            Rng own{jobs[k].seed};
            spec.exports[jobs[k].position].data =
                exportContent(own, leaf.size, leaf.kind, leaf.className, pools);
        }
    };
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();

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
