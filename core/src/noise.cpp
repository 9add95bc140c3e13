/*
 * Seeded gradient noise. The constructor shuffles 0..255 with an xorshift64 stream and stores the
 * result twice over in perm. noise2 and noise3 hash each lattice corner through perm, dot a chosen
 * edge gradient with the offset to that corner, and blend the corners with the quintic fade. fbm2
 * and ridged2 layer octaves of noise2 and divide by the summed amplitudes. noise_axis::noise3
 * repeats noise3's arithmetic step for step, so any change here must be made there too.
 */
#include "noise.hpp"

#include <cmath>
#include <utility>

namespace qm {

namespace {

// Twelve edge gradients; 2-D noise reads the first two components only.
constexpr float GRAD[12][3] = {
    {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
    {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
    {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1},
};

// Quintic 6t^5 - 15t^4 + 10t^3: 0 at t = 0 and 1 at t = 1, with flat first and second derivatives
// at both ends, so blends join smoothly across cells.
inline float fade(float t) { return t * t * t * ((6.0f * t - 15.0f) * t + 10.0f); }

inline float lerp(float t, float a, float b) { return a + t * (b - a); }

inline float grad2(std::uint8_t h, float x, float y) {
    const float* g = GRAD[h % 12];
    return g[0] * x + g[1] * y;
}

inline float grad3(std::uint8_t h, float x, float y, float z) {
    const float* g = GRAD[h % 12];
    return g[0] * x + g[1] * y + g[2] * z;
}

}  // namespace

namespace noise {

int lattice(float f) {
    const float fl = std::floor(f);
    std::int32_t i;
    // Floors outside int32 saturate instead of being cast, because that cast would be undefined.
    // Only the low 8 bits are kept, so floor(-0.5) = -1 becomes 0xFFFFFFFF & 255 = 255.
    if (std::isnan(fl)) {
        i = 0;
    } else if (fl >= 2147483648.0f) {
        i = INT32_MAX;
    } else if (fl < -2147483648.0f) {
        i = INT32_MIN;
    } else {
        i = static_cast<std::int32_t>(fl);
    }
    return static_cast<int>(static_cast<std::uint32_t>(i) & 255u);
}

// Hermite smoothstep with t clamped to [0, 1]; smoothstep(0, 2, 1) gives t = 0.5 and 0.25 * 2 =
// 0.5.
float smoothstep(float edge0, float edge1, float x) {
    float t = (x - edge0) / (edge1 - edge0);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace noise

Perlin::Perlin(std::uint64_t seed) {
    std::array<std::uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i) p[i] = static_cast<std::uint8_t>(i);
    // The state is forced odd because xorshift64 started at 0 stays 0 forever.
    std::uint64_t s = mix64(seed) | 1;
    // Fisher-Yates from the top: slot i swaps with a drawn j in [0, i], so a seed always yields
    // the same permutation.
    for (int i = 255; i >= 1; --i) {
        s = xorshift64(s);
        const auto j = static_cast<std::size_t>(s % static_cast<std::uint64_t>(i + 1));
        std::swap(p[i], p[j]);
    }
    // The doubled table lets lookups run without masking. With X and Y at most 255, a is at most
    // 510 and a + 1 at most 511; the same bound holds for aa, ab, ba, bb in noise3.
    for (int k = 0; k < 512; ++k) perm[k] = p[k & 255];
}

float Perlin::noise2(float x, float y) const {
    const int X = noise::lattice(x);
    const int Y = noise::lattice(y);
    const float fx = x - std::floor(x);
    const float fy = y - std::floor(y);
    const int a = perm[X] + Y;
    const int b = perm[X + 1] + Y;
    const float n00 = grad2(perm[a], fx, fy);
    const float n01 = grad2(perm[a + 1], fx, fy - 1.0f);
    const float n10 = grad2(perm[b], fx - 1.0f, fy);
    const float n11 = grad2(perm[b + 1], fx - 1.0f, fy - 1.0f);
    const float u = fade(fx);
    const float v = fade(fy);
    return 1.42f * lerp(v, lerp(u, n00, n10), lerp(u, n01, n11));
}

float Perlin::noise3(float x, float y, float z) const {
    const int X = noise::lattice(x);
    const int Y = noise::lattice(y);
    const int Z = noise::lattice(z);
    const float fx = x - std::floor(x);
    const float fy = y - std::floor(y);
    const float fz = z - std::floor(z);
    const int a = perm[X] + Y;
    const int b = perm[X + 1] + Y;
    const int aa = perm[a] + Z;
    const int ab = perm[a + 1] + Z;
    const int ba = perm[b] + Z;
    const int bb = perm[b + 1] + Z;
    const float n000 = grad3(perm[aa], fx, fy, fz);
    const float n100 = grad3(perm[ba], fx - 1.0f, fy, fz);
    const float n010 = grad3(perm[ab], fx, fy - 1.0f, fz);
    const float n110 = grad3(perm[bb], fx - 1.0f, fy - 1.0f, fz);
    const float n001 = grad3(perm[aa + 1], fx, fy, fz - 1.0f);
    const float n101 = grad3(perm[ba + 1], fx - 1.0f, fy, fz - 1.0f);
    const float n011 = grad3(perm[ab + 1], fx, fy - 1.0f, fz - 1.0f);
    const float n111 = grad3(perm[bb + 1], fx - 1.0f, fy - 1.0f, fz - 1.0f);
    const float u = fade(fx);
    const float v = fade(fy);
    const float w = fade(fz);
    const float y0 = lerp(v, lerp(u, n000, n100), lerp(u, n010, n110));
    const float y1 = lerp(v, lerp(u, n001, n101), lerp(u, n011, n111));
    return lerp(w, y0, y1);
}

float Perlin::fbm2(float x, float y, std::uint32_t octaves, float lacunarity, float gain) const {
    float amplitude = 1.0f, frequency = 1.0f, sum = 0.0f, total = 0.0f;
    for (std::uint32_t i = 0; i < octaves; ++i) {
        // The per-octave offset, +o on x and -o on y, keeps octaves off shared lattice points. At
        // x = y = 0, every octave would otherwise read a corner where fx = fy = 0 and noise2
        // returns 0.
        const float o = static_cast<float>(i) * 17.31f;
        const float n = noise2(x * frequency + o, y * frequency - o);
        sum += n * amplitude;
        total += amplitude;
        amplitude *= gain;
        frequency *= lacunarity;
    }
    // Dividing by the amplitude total keeps a single octave's range; two octaves at gain 0.5 give
    // (n0 + 0.5 n1) / 1.5.
    return sum / total;
}

float Perlin::ridged2(float x, float y, std::uint32_t octaves) const {
    float amplitude = 0.5f, frequency = 1.0f, sum = 0.0f, total = 0.0f;
    for (std::uint32_t i = 0; i < octaves; ++i) {
        const float o = static_cast<float>(i) * 31.7f;
        const float n = noise2(x * frequency + o, y * frequency + o);
        // 1 - |n| peaks where the noise crosses zero; squaring sharpens those ridges and keeps
        // each term non-negative.
        const float r = 1.0f - std::fabs(n);
        sum += r * r * amplitude;
        total += amplitude;
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    return sum / total;
}

}  // namespace qm
