// Meshes of the benchmark package: patches of smooth surfaces laid out as grids, at one to
// three levels of detail: float positions, packed tangent frames, half or float UVs, bone
// weights for skeletal meshes, 16-bit indices of triangle lists or strips.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "content.h"

namespace {

struct Vec3 {
    double x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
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
        wave += s.weight[i] * sineOfTurns(s.freq[i][0] * u + s.freq[i][1] * v + s.phase[i]);
    Vec3 p;
    if (s.kind == 0) {
        p = {s.size[0] * u, s.size[1] * v, s.size[2] * wave};
    } else if (s.kind == 1) {
        const double radius = s.size[0] * (1 + wave);
        p = {radius * cosineOfTurns(u), radius * sineOfTurns(u), s.size[2] * 2 * v};
    } else {
        const double radius = s.size[0] * (1 + wave);
        const double ring = sineOfTurns(v / 2);
        p = {radius * ring * cosineOfTurns(u), radius * ring * sineOfTurns(u),
             radius * cosineOfTurns(v / 2)};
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

// One strip of gu x gv quads: two indices per column and row, two more to join the rows.
uint64_t stripIndices(uint32_t gu, uint32_t gv) {
    return uint64_t(gv) * 2 * (gu + 1) + 2 * (gv - 1);
}

// Bytes of a mesh's native data at a resolution, and the largest level's vertex count.
uint64_t meshBytes(const std::vector<Patch>& patches, const MeshFormat& f, uint32_t resolution,
                   uint32_t* vertices) {
    const uint64_t uv = f.uvSets * (f.halfUvs ? 4 : 8);
    uint64_t bytes = 28 + 4 + (f.skeletal ? 4 + 40ull * f.bones : 0);
    *vertices = 0;
    for (uint32_t lod = 0; lod < f.lods; ++lod) {
        uint64_t v = 0, indices = 0, triangles = 0;
        for (const Patch& p : patches) {
            const uint32_t gu = gridCells(p.across, resolution, lod);
            const uint32_t gv = gridCells(p.down, resolution, lod);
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

struct Grid {
    uint32_t gu, gv;        // cells across and down
    uint32_t firstVertex;   // in the level's vertex buffer
    uint64_t firstIndex;    // in the level's index buffer
};

// One level's grids, and its vertex and index counts.
std::vector<Grid> layGrids(const std::vector<Patch>& patches, const MeshFormat& f,
                           uint32_t resolution, uint32_t lod, uint32_t* vertices,
                           uint64_t* indices) {
    std::vector<Grid> grids;
    *vertices = 0;
    *indices = 0;
    for (const Patch& p : patches) {
        const uint32_t gu = gridCells(p.across, resolution, lod);
        const uint32_t gv = gridCells(p.down, resolution, lod);
        grids.push_back({gu, gv, *vertices, *indices});
        *vertices += (gu + 1) * (gv + 1);
        *indices += f.strips ? stripIndices(gu, gv) : 6ull * gu * gv;
    }
    return grids;
}

// Skeletal meshes: the bones, each a name, flags, rotation, position and parent.
void appendBones(Rng& r, const MeshFormat& f, double scale, std::vector<uint8_t>& out) {
    putWord(out, f.bones);
    for (uint32_t b = 0; b < f.bones; ++b) {
        putWord(out, 40 + r.below(300));   // name
        putWord(out, 0);                   // flags
        const double angle = r.unit();
        putFloat(out, 0);
        putFloat(out, 0);
        putFloat(out, float(sineOfTurns(angle / 2)));
        putFloat(out, float(cosineOfTurns(angle / 2)));
        for (int i = 0; i < 3; ++i) putFloat(out, float(r.between(-scale, scale) / 8));
        putWord(out, b ? r.below(b) : 0);   // parent
    }
}

// One level's vertex streams, per patch row by row: positions (static meshes), then per
// vertex the tangent frame, for skeletal meshes bone indices, weights and the position, and
// the UVs; vertex colours where the mesh has them.
void appendVertices(const std::vector<Patch>& patches, const std::vector<Grid>& grids,
                    const MeshFormat& f, uint32_t vertices, std::vector<uint8_t>& out) {
    std::vector<Vec3> positions;
    std::vector<uint8_t> frames, colours;
    positions.reserve(vertices);
    const uint32_t uvBytes = f.uvSets * (f.halfUvs ? 4 : 8);
    const uint32_t stride = 8 + uvBytes + (f.skeletal ? 8 + 12 : 0);
    frames.reserve(size_t(vertices) * stride);
    uint32_t firstBone = 0;
    for (size_t s = 0; s < patches.size(); ++s) {
        const Surface& surface = patches[s].surface;
        const Grid& g = grids[s];
        const double e = 1.0 / 4096;
        const uint32_t chain = std::min<uint32_t>(f.bones ? f.bones : 1, 2 + g.gv / 4);
        for (uint32_t j = 0; j <= g.gv; ++j)
            for (uint32_t i = 0; i <= g.gu; ++i) {
                const double u = double(i) / g.gu, w = double(j) / g.gv;
                const Vec3 pos = surfacePoint(surface, u, w);
                const Vec3 du = surfacePoint(surface, u + e, w) - surfacePoint(surface, u - e, w);
                const Vec3 dv = surfacePoint(surface, u, w + e) - surfacePoint(surface, u, w - e);
                positions.push_back(pos);
                putPackedNormal(frames, normalized(du), 0);
                putPackedNormal(frames, normalized(cross(du, dv)), 255);
                if (f.skeletal) {
                    // Two bones of the patch's chain, blended along it.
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
                    // The first set tiles the material; the second lays the patch out in the
                    // light map.
                    const double tu =
                        set == 0 ? u * patches[s].tileU : (double(s) + u * 0.9) / patches.size();
                    const double tv = set == 0 ? w * patches[s].tileV : w;
                    if (f.halfUvs) {
                        putHalf(frames, toHalf(float(tu)));
                        putHalf(frames, toHalf(float(tv)));
                    } else {
                        putFloat(frames, float(tu));
                        putFloat(frames, float(tv));
                    }
                }
                if (f.colours) {
                    const double shade = 0.75 + 0.25 * sineOfTurns(u + 2 * w + surface.phase[0]);
                    for (int c = 0; c < 3; ++c) colours.push_back(uint8_t(shade * 255));
                    colours.push_back(255);
                }
            }
        firstBone += chain;
    }
    if (!f.skeletal) {
        putWord(out, 12);
        putWord(out, vertices);
        for (const Vec3& pos : positions) {
            putFloat(out, float(pos.x));
            putFloat(out, float(pos.y));
            putFloat(out, float(pos.z));
        }
    }
    putWord(out, f.uvSets);
    putWord(out, stride);
    putWord(out, vertices);
    out.insert(out.end(), frames.begin(), frames.end());
    if (f.colours) {
        putWord(out, 4);
        putWord(out, vertices);
        out.insert(out.end(), colours.begin(), colours.end());
    }
}

// One level's indices: triangle lists, each quad cut along one diagonal or the other (as a
// modeller's triangulation leaves them), or one strip per patch, rows joined by repeated
// indices. With collision, then the triangles again, three corners and a material each.
void appendIndices(Rng& r, const std::vector<Grid>& grids, const MeshFormat& f,
                   uint64_t indices, bool collision, std::vector<uint8_t>& out) {
    putWord(out, 2);
    putWord(out, uint32_t(indices));
    std::vector<uint16_t> triangles;
    for (size_t s = 0; s < grids.size(); ++s) {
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
                if (collision)
                    for (int k = 0; k < 6; k += 3)
                        triangles.insert(triangles.end(), {t[k], t[k + 1], t[k + 2], uint16_t(s)});
            }
        }
    }
    if (collision) {
        putWord(out, 8);
        putWord(out, uint32_t(triangles.size() / 4));
        for (uint16_t t : triangles) putHalf(out, t);
    }
}

}  // namespace

// A mesh whose native data fits in budget: the finest grids that do, with 16-bit indices.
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
    if (skeletal) appendBones(r, f, scale, out);
    for (uint32_t lod = 0; lod < f.lods; ++lod) {
        uint64_t indices = 0;
        const std::vector<Grid> grids = layGrids(patches, f, resolution, lod, &vertices, &indices);
        // Sections: material, first index, triangles, first and last vertex, flags.
        putWord(out, uint32_t(grids.size()));
        for (size_t s = 0; s < grids.size(); ++s) {
            const Grid& g = grids[s];
            putWord(out, uint32_t(s));
            putWord(out, uint32_t(g.firstIndex));
            putWord(out, 2 * g.gu * g.gv);
            putWord(out, g.firstVertex);
            putWord(out, g.firstVertex + (g.gu + 1) * (g.gv + 1) - 1);
            putWord(out, 1);
            putWord(out, 0);
        }
        appendVertices(patches, grids, f, vertices, out);
        appendIndices(r, grids, f, indices, !skeletal && lod == 0, out);
    }
    if (out.size() - start != expected) {
        std::fprintf(stderr, "bench_make_package: mesh of %zu bytes, planned %llu\n",
                     out.size() - start, static_cast<unsigned long long>(expected));
        std::abort();
    }
}
