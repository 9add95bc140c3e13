#pragma once
// noise3 with its three axes split apart, for generators that sample every cell of a column:
// the x and z parts are computed once per column and the y parts once per chunk. The arithmetic
// is Perlin::noise3's step for step, so the results are bit-identical.

#include <cmath>
#include <cstdint>

#include "noise.hpp"

namespace qm::noise_axis {

// The twelve edge gradients of the noise tables (same order as Perlin's).
inline constexpr float GRAD[12][3] = {
    {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
    {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
    {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1},
};

inline float fade(float t) { return t * t * t * ((6.0f * t - 15.0f) * t + 10.0f); }
inline float lerp(float t, float a, float b) { return a + t * (b - a); }

inline float grad3(std::uint8_t h, float x, float y, float z) {
    const float* g = GRAD[h % 12];
    return g[0] * x + g[1] * y + g[2] * z;
}

// One axis of a noise3 lookup.
struct Axis {
    int cell = 0;
    float frac = 0;
    float fade = 0;

    static Axis at(float f) {
        const float fr = f - std::floor(f);
        return {noise::lattice(f), fr, noise_axis::fade(fr)};
    }
};

inline float noise3(const Perlin& p, const Axis& ax, const Axis& ay, const Axis& az) {
    const auto& perm = p.perm;
    const int a = perm[ax.cell] + ay.cell;
    const int b = perm[ax.cell + 1] + ay.cell;
    const int aa = perm[a] + az.cell;
    const int ab = perm[a + 1] + az.cell;
    const int ba = perm[b] + az.cell;
    const int bb = perm[b + 1] + az.cell;
    const float fx = ax.frac, fy = ay.frac, fz = az.frac;
    const float n000 = grad3(perm[aa], fx, fy, fz);
    const float n100 = grad3(perm[ba], fx - 1.0f, fy, fz);
    const float n010 = grad3(perm[ab], fx, fy - 1.0f, fz);
    const float n110 = grad3(perm[bb], fx - 1.0f, fy - 1.0f, fz);
    const float n001 = grad3(perm[aa + 1], fx, fy, fz - 1.0f);
    const float n101 = grad3(perm[ba + 1], fx - 1.0f, fy, fz - 1.0f);
    const float n011 = grad3(perm[ab + 1], fx, fy - 1.0f, fz - 1.0f);
    const float n111 = grad3(perm[bb + 1], fx - 1.0f, fy - 1.0f, fz - 1.0f);
    const float y0 = lerp(ay.fade, lerp(ax.fade, n000, n100), lerp(ax.fade, n010, n110));
    const float y1 = lerp(ay.fade, lerp(ax.fade, n001, n101), lerp(ax.fade, n011, n111));
    return lerp(az.fade, y0, y1);
}

}  // namespace qm::noise_axis
