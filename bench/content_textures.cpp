// Textures of the benchmark package: mip chains of DXT1 or DXT5 blocks, encoded from smooth
// procedural images as an encoder does it (endpoints from each block's range, each texel the
// nearest palette entry), each mip the box-filtered mip above it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <vector>

#include "content.h"

namespace {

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
                const int32_t* line = field.data() + size_t(y) * w;
                const double dx = double(line[left] - line[right] + g);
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
                auto at = [&](uint32_t sx, uint32_t sy) {
                    return src[(size_t(sy) * w + sx) * 4 + c];
                };
                const uint32_t sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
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
                const uint32_t x = std::min(bx * 4 + i % 4, w - 1);
                const uint32_t y = std::min(by * 4 + i / 4, h - 1);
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

}  // namespace

// A texture whose native data fits in budget, or nothing when even 4 x 4 does not. Kinds:
// 40 % diffuse, 25 % normal maps, 20 % diffuse with alpha, 15 % grey masks.
void appendTexture(Rng& r, bool lightMap, uint32_t budget, std::vector<uint8_t>& out,
                   std::vector<uint32_t>* offsetWords) {
    static const TextureKind kKinds[] = {kDiffuse, kDiffuse, kDiffuse, kDiffuse, kDiffuse,
                                         kDiffuse, kDiffuse, kDiffuse, kNormalMap, kNormalMap,
                                         kNormalMap, kNormalMap, kNormalMap, kDiffuseAlpha,
                                         kDiffuseAlpha, kDiffuseAlpha, kDiffuseAlpha, kMask,
                                         kMask, kMask};
    const TextureKind kind = lightMap ? kLightMap : kKinds[r.below(countOf(kKinds))];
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
    r.below(1u << 26);   // drawn as before, so that the content stays as it was
    for (;;) {
        const uint32_t bytes = ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
        putWord(out, 0);
        putWord(out, bytes);
        putWord(out, bytes);
        if (offsetWords) offsetWords->push_back(uint32_t(out.size()));
        putWord(out, 0);   // the payload's absolute position, once the export is placed
        encodeMip(image, w, h, alpha, out);
        putWord(out, w);
        putWord(out, h);
        if (w == 1 && h == 1) break;
        uint32_t nw, nh;
        image = halveImage(image, w, h, &nw, &nh);
        w = nw;
        h = nh;
    }
    for (int i = 0; i < 4; ++i) putWord(out, uint32_t(r.next() >> 32));   // the GUID
}

