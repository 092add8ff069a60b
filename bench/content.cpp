// Export content of the benchmark package: the arithmetic that gives the same results on every
// machine, property-like records, animation keys, sound streams, and the choice of content
// by class. Textures and meshes: content_textures.cpp, content_meshes.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "content.h"

namespace {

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

}  // namespace

double powOf(double x, double y) {
    if (x <= 0) return 0;
    return y == 1 ? x : expOf(y * lnOf(x));
}

namespace {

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

}  // namespace

double sineOfTurns(double t) { return kSine.sin(t); }

namespace {

const char* const kSyllables[] = {
    "Env", "Wood", "Stone", "Metal", "Char", "Hero", "Rock", "Tree", "Wall", "Floor", "Glass",
    "Fire", "Water", "Dust", "Light", "Dark", "Mat", "Tex", "Mesh", "Anim", "Idle", "Run",
    "Walk", "Fx", "Snd", "Amb", "Door", "Crate", "Lamp", "Gun", "Blade", "Cloth", "Skin",
    "Hair", "Eye", "Sky", "Cloud", "Grass", "Sand", "Ice", "Snow"};

}  // namespace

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

namespace {

const uint32_t kPieces[] = {512, 1024, 4096, 16384};

// Property-like bytes: pieces of the pools, a few of them incompressible (embedded
// already-compressed blobs, hashes).
void appendRecords(Rng& r, size_t size, const ContentPools& pools, std::vector<uint8_t>& out) {
    const size_t end = out.size() + size;
    while (out.size() < end) {
        const uint32_t piece = std::min<uint32_t>(uint32_t(end - out.size()), kPieces[r.below(4)]);
        const std::vector<uint8_t>& pool = r.unit() < 0.05 ? pools.random : pools.structured;
        const size_t at = r.below(uint32_t(pool.size() - piece));
        out.insert(out.end(), pool.begin() + at, pool.begin() + at + piece);
    }
}

// ---- Animations -------------------------------------------------------------------------

struct Curve {
    double centre, amplitude[2], cycles[2], phase[2];
    double at(double t) const {
        return centre + amplitude[0] * sineOfTurns(cycles[0] * t + phase[0]) +
               amplitude[1] * sineOfTurns(cycles[1] * t + phase[1]);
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
        for (Curve& c : t.translation)
            c = drawCurve(r, r.between(-reach, reach), t.moves ? reach / 4 : 0);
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
                    const double value = t.rotation[c].at(double(k) / frames);
                    const double x = extent[c] > 0 ? (value - lo3[c]) / extent[c] : 0.5;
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

// Behind a bulk data header (offsetInFile left 0, its position into offsetWords), an
// already-compressed stream: pages of a 27-byte header (sync word, version, type,
// 64-bit sample position, stream serial, page number, checksum, segment count), a table of
// segment lengths and the coded bytes (random: compressed audio does not compress again).
void appendSound(Rng& r, uint32_t budget, std::vector<uint8_t>& out,
                 std::vector<uint32_t>* offsetWords) {
    if (budget < 64) return;
    putWord(out, 0);
    putWord(out, budget - 16);
    putWord(out, budget - 16);
    r.below(1u << 26);   // drawn as before, so that the content stays as it was
    offsetWords->push_back(uint32_t(out.size()));
    putWord(out, 0);     // the payload's absolute position, once the export is placed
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

}  // namespace

std::vector<uint8_t> exportContent(Rng& r, uint32_t size, SizeKind kind, const char* cls,
                                   const ContentPools& pools, std::vector<uint32_t>* bulkOffsets) {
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
    std::vector<uint32_t> words;
    if (c == "Texture2D") {
        appendTexture(r, false, budget, body, &words);
    } else if (c == "LightMapTexture2D") {
        appendTexture(r, true, budget, body, &words);
    } else if (c == "StaticMesh" || c == "SkeletalMesh") {
        appendMesh(r, c == "SkeletalMesh", budget, body);
    } else if (c == "AnimSequence") {
        appendAnimation(r, budget, body);
    } else {
        appendSound(r, budget, body, &words);
    }
    appendRecords(r, size - body.size(), pools, out);
    if (bulkOffsets)
        for (const uint32_t word : words) bulkOffsets->push_back(uint32_t(out.size()) + word);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

