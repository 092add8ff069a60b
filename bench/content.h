// Export content for the benchmark package: the bytes of one export of a class and size,
// built the way a cooked package holds them, and the helpers the package plan shares.
// Records, animations and sounds: content.cpp; textures: content_textures.cpp; meshes:
// content_meshes.cpp.
//
// Each export's bytes are built the way a cooked package's are, by class.
// - Small exports (materials, properties, functions, cues ...): property-like records (name
//   index, type, size, then small integers, floats, names, zero runs or index runs), with a
//   few pieces of incompressible bytes (embedded blobs, hashes), taken in pieces from pools.
// - Every other export starts with such records (its properties: 100 - 600 bytes, plus what
//   is left over where its native data does not fill the export exactly), then its native data:
//   - Texture2D (half the large exports, a third of the medium ones) and LightMapTexture2D:
//     a mip chain down to 1 x 1, each mip behind a bulk-data header (flags, count, size, and
//     the offset of its payload as the engine writes it: its absolute position in the package)
//     and followed by its width and height. The texels are block-compressed the way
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
//     (each quad cut along one diagonal or the other) or strips; static meshes also carry
//     the collision triangles, skeletal ones the bone table.
//   - AnimSequence (a tenth): a track table, then compressed keys: quantized rotations
//     (three 16-bit components, or 11/11/10 bits inside a per-track range) and float
//     translations, following smooth curves; most tracks rotate, few move.
//   - SoundNodeWave (a tenth): an already-compressed audio stream, pages of random coded
//     bytes behind short page headers. Sounds are a minority of a content package's bytes.
//   - Medium materials, particle systems and anim sets: property records only.
//   The class mix: textures carry the bulk of a content package (each material draws on
//   two or three of them, of 256 x 256 to 2048 x 2048 texels), meshes come next (a few
//   thousand vertices take tens of KiB), sounds are mostly streamed from packages of their
//   own and animations gathered in anim sets, so both are a minority here. By bytes the
//   20,000-export package is about half textures, 15 % meshes, 7 % animations, 7 % sounds
//   and 22 % property records.
//
// Only integer and plain floating-point arithmetic is used (+ - * /, square roots, built
// with no fused multiply-adds), never the library's pow, exp or sin: their results may
// differ between machines.
#ifndef KESTRUNE_BENCH_CONTENT_H
#define KESTRUNE_BENCH_CONTENT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

template <typename T, size_t N>
constexpr size_t countOf(T (&)[N]) { return N; }

enum SizeKind { kSmall, kMedium, kLarge };

// x^y for x >= 0, from plain arithmetic.
double powOf(double x, double y);
// sin(2 pi t) for t in turns, from a fixed table.
double sineOfTurns(double t);
inline double cosineOfTurns(double t) { return sineOfTurns(t + 0.25); }

// A name of one to three syllables joined by '_'.
std::string makeName(Rng& r);

// Where property-like records are taken from: the records themselves and incompressible
// bytes.
struct ContentPools {
    std::vector<uint8_t> structured;
    std::vector<uint8_t> random;
};
std::vector<uint8_t> structuredPool(Rng& r, size_t size);
std::vector<uint8_t> randomPool(Rng& r, size_t size);

// One export's bytes: exactly size of them, for its size kind and class name. The position
// of each bulk data header's offsetInFile word (a texture's mips) goes to bulkOffsets: the
// word is left 0 for the caller to fill in once the export is placed, with the payload's
// absolute position (the word's own position + 4) as the engine writes it.
std::vector<uint8_t> exportContent(Rng& r, uint32_t size, SizeKind kind, const char* className,
                                   const ContentPools& pools,
                                   std::vector<uint32_t>* bulkOffsets = nullptr);

// Native data of at most budget bytes appended to out (nothing where even the smallest does
// not fit): a texture's mip chain (lightMap: a light map's), a mesh's levels of detail.
// offsetWords receives the position in `out` of each mip's offsetInFile word (left 0).
void appendTexture(Rng& r, bool lightMap, uint32_t budget, std::vector<uint8_t>& out,
                   std::vector<uint32_t>* offsetWords);
void appendMesh(Rng& r, bool skeletal, uint32_t budget, std::vector<uint8_t>& out);

inline void putWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void putHalf(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void putFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putWord(out, bits);
}
inline int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

#endif
