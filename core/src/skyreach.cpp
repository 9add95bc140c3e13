/*
 * Builds the Skyreach from two Perlin tables seeded off the dimension seed. The density is
 * positive inside a central island and a ring of noisy outer islands. generate turns it into
 * Skymoss-topped Cloudstone and adds four storm pylons, surface probes one column, and
 * streams_near and wind_at place wind streams on a hashed grid and give their push. is_solid
 * evaluates the density cell by cell, while generate and surface split it into column terms
 * (ColumnTerms) and row terms (Axis), so a chunk computes the x and z parts once per column and
 * the y parts once per row. No state is kept between calls.
 */
#include "skyreach.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "noise.hpp"
#include "noise_axis.hpp"
#include "worldgen.hpp"

namespace qm::skyreach {

namespace {

using noise_axis::Axis;

// Two noise tables: p1 gives the central island's wobble and the broad outer noise, and p2 gives
// the finer outer detail.
struct Tables {
    Perlin p1;
    Perlin p2;
    explicit Tables(std::uint64_t seed) : p1(seed ^ 0x51C1), p2(seed ^ 0x51C2) {}
};

// The parts of the island density that depend only on the column.
struct ColumnTerms {
    float fx = 0, fz = 0;
    float top = 0, bottom = 0;  // central island's span
    float central = 0;          // central island's value inside that span
    float outer = 0;            // weight of the outer islands, 0 within 56 blocks of the origin
    Axis x1, z1, x2, z2;        // x and z parts of the two noise3 lookups

    // At the origin r is 0, so the span runs from 44 to 70 and central is near 1. At r = 38, e is
    // 1, bottom rises to 70 and top falls to 64, so the span is empty and the central island ends
    // there. outer is 0 up to r = 56 and 1 from r = 86; at r = 71 it is 0.5.
    ColumnTerms(const Tables& t, std::int32_t x, std::int32_t z) {
        fx = static_cast<float>(x);
        fz = static_cast<float>(z);
        const float r = std::sqrt(fx * fx + fz * fz);
        const float e = r / 38.0f;
        top = 70.0f - 6.0f * (e * e);
        bottom = 70.0f - 26.0f * std::sqrt(1.0f - std::min(e, 1.0f));
        central = (1.0f - e) + 0.12f * t.p1.noise2(fx / 9.0f, fz / 9.0f);
        outer = std::clamp((r - 56.0f) / 30.0f, 0.0f, 1.0f);
        x1 = Axis::at(fx / 34.0f);
        z1 = Axis::at(fz / 34.0f);
        x2 = Axis::at(fx / 11.0f);
        z2 = Axis::at(fz / 11.0f);
    }

    // y1 and y2: the row's parts of the two lookups (y/18 and y/8).
    bool solid(const Tables& t, std::int32_t y, const Axis& y1, const Axis& y2) const {
        const float fy = static_cast<float>(y);
        const float l = (bottom <= fy && fy <= top) ? central : -1.0f;
        // q is the distance from row 70 in units of 26 rows, so rows 44 and 96 pay a 0.6 penalty
        // and the outer islands thin away from that band.
        const float q = (fy - 70.0f) / 26.0f;
        // With no outer weight the noise term is zero, so the noise is not sampled.
        float p = -0.6f * (q * q);
        if (outer > 0.0f) {
            const float n = noise_axis::noise3(t.p1, x1, y1, z1) + 0.3f * noise_axis::noise3(t.p2, x2, y2, z2) - 0.42f;
            p = outer * n - 0.6f * (q * q);
        }
        // A NaN outer term falls back to the central term; otherwise the larger of the two terms
        // decides.
        const float value = std::isnan(p) ? l : std::max(l, p);
        return value > 0.0f;
    }

    bool solid(const Tables& t, std::int32_t y) const {
        const float fy = static_cast<float>(y);
        return solid(t, y, Axis::at(fy / 18.0f), Axis::at(fy / 8.0f));
    }
};

// Floors to an int32, saturating at the type's limits and mapping NaN to 0, so huge or invalid
// inputs still give a bounded cell range.
inline std::int32_t floor_sat(float f) {
    const float fl = std::floor(f);
    if (std::isnan(fl)) return 0;
    if (fl >= 2147483648.0f) return INT32_MAX;
    if (fl < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(fl);
}

// The y slot carries an index from 1 to 5, so each property of one stream cell gets its own draw.
inline float draw(std::uint64_t s, std::int32_t x, std::int32_t y, std::int32_t z) {
    return unit24(point_hash(s, x, y, z, 0));
}

[[noreturn]] void short_buffer() {
    std::fputs("skyreach::generate: chunk buffer too short\n", stderr);
    std::abort();
}

constexpr std::int32_t PYLONS[4][2] = {{18, 18}, {-18, 18}, {18, -18}, {-18, -18}};

}  // namespace

bool is_solid(std::uint64_t seed, std::int32_t x, std::int32_t y, std::int32_t z) {
    // Written out from the noise tables directly; the generator's column shortcut must agree with it.
    const Tables t(seed);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    const float r = std::sqrt(fx * fx + fz * fz);
    const float e = r / 38.0f;
    const float top = 70.0f - 6.0f * (e * e);
    const float bottom = 70.0f - 26.0f * std::sqrt(1.0f - std::min(e, 1.0f));
    const float l = (bottom <= fy && fy <= top) ? (1.0f - e) + 0.12f * t.p1.noise2(fx / 9.0f, fz / 9.0f) : -1.0f;
    const float d = std::clamp((r - 56.0f) / 30.0f, 0.0f, 1.0f);
    const float q = (fy - 70.0f) / 26.0f;
    const float p = d * (t.p1.noise3(fx / 34.0f, fy / 18.0f, fz / 34.0f) +
                         0.3f * t.p2.noise3(fx / 11.0f, fy / 8.0f, fz / 11.0f) - 0.42f) -
                    0.6f * (q * q);
    const float value = std::isnan(p) ? l : std::max(l, p);
    return value > 0.0f;
}

void generate(std::uint64_t seed, std::int32_t cx, std::int32_t cz, std::span<Block> blocks,
              std::span<Biome> biomes) {
    if (blocks.size() < CHUNK_CELLS || biomes.size() < CHUNK_COLUMNS) short_buffer();
    std::fill(blocks.begin(), blocks.begin() + CHUNK_CELLS, Block::Air);
    std::fill(biomes.begin(), biomes.begin() + CHUNK_COLUMNS, Biome::Plains);

    const Tables t(seed);
    // The chunk origin is multiplied in unsigned arithmetic, so extreme chunk numbers wrap instead
    // of overflowing.
    const auto x0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(cx) * 16u);
    const auto z0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(cz) * 16u);
    Block* const cells = blocks.data();
    // Row terms are computed once per chunk and shared by all 256 columns.
    std::array<Axis, 128> rows1, rows2;
    for (std::int32_t y = 0; y < 128; ++y) {
        rows1[static_cast<std::size_t>(y)] = Axis::at(static_cast<float>(y) / 18.0f);
        rows2[static_cast<std::size_t>(y)] = Axis::at(static_cast<float>(y) / 8.0f);
    }

    for (std::int32_t z = 0; z < 16; ++z) {
        for (std::int32_t x = 0; x < 16; ++x) {
            const ColumnTerms col(t, static_cast<std::int32_t>(static_cast<std::uint32_t>(x0) + static_cast<std::uint32_t>(x)),
                                  static_cast<std::int32_t>(static_cast<std::uint32_t>(z0) + static_cast<std::uint32_t>(z)));
            bool above = false;  // the row over 126 counts as open
            // Rows 0 and 127 are never filled. Solid runs at rows 60, 59 and 58 become Skymoss,
            // Cloudstone, Cloudstone, in the y * 256 + z * 16 + x layout.
            for (std::int32_t y = 126; y >= 1; --y) {
                const auto i = static_cast<std::size_t>(y);
                const bool s = col.solid(t, y, rows1[i], rows2[i]);
                if (s) cells[y * 256 + z * 16 + x] = above ? Block::Cloudstone : Block::Skymoss;
                above = s;
            }
        }
    }

    // Only the chunk holding a pylon's column builds it. It stacks six Cloudstone on the highest
    // non-Air cell at or below 115 and caps them with a StormPylon at row 122 at most. A column
    // that is Air all the way down gets nothing.
    for (const auto& [px, pz] : PYLONS) {
        const std::int64_t lx = std::int64_t{px} - x0, lz = std::int64_t{pz} - z0;
        if (lx < 0 || lx > 15 || lz < 0 || lz > 15) continue;
        Block* col = cells + lz * 16 + lx;
        for (std::int32_t g = 115; g >= 1; --g) {
            if (col[g * 256] == Block::Air) continue;
            for (std::int32_t k = 1; k <= 6; ++k) col[(g + k) * 256] = Block::Cloudstone;
            col[(g + 7) * 256] = Block::StormPylon;
            break;
        }
    }
}

// The first solid row found scanning down from 125 decides, so the result is at most 126.
std::optional<std::int32_t> surface(std::uint64_t seed, std::int32_t x, std::int32_t z) {
    const Tables t(seed);
    const ColumnTerms col(t, x, z);
    for (std::int32_t y = 125; y >= 1; --y) {
        if (col.solid(t, y)) return y + 1;
    }
    return std::nullopt;
}

// Each STREAM_CELL-sized grid cell holds at most one stream, derived from the cell alone, so every
// caller sees the same set. For example, x = 100 with radius 12 covers cells floor(88 / 36) = 2 to
// floor(112 / 36) = 3.
std::vector<Stream> streams_near(std::uint64_t seed, float x, float z, float radius) {
    std::vector<Stream> out;
    const float cell = static_cast<float>(STREAM_CELL);
    const std::int64_t rx0 = floor_sat((x - radius) / cell), rx1 = floor_sat((x + radius) / cell);
    const std::int64_t rz0 = floor_sat((z - radius) / cell), rz1 = floor_sat((z + radius) / cell);
    for (std::int64_t rz64 = rz0; rz64 <= rz1; ++rz64) {
        for (std::int64_t rx64 = rx0; rx64 <= rx1; ++rx64) {
            const auto rx = static_cast<std::int32_t>(rx64), rz = static_cast<std::int32_t>(rz64);
            const std::uint64_t s = point_hash(seed, rx, 0, rz, 0x5714);
            if (draw(s, rx, 1, rz) > 0.7f) continue;
            const float sx = static_cast<float>(rx64 * STREAM_CELL + 6) + 24.0f * draw(s, rx, 2, rz);
            const float sz = static_cast<float>(rz64 * STREAM_CELL + 6) + 24.0f * draw(s, rx, 3, rz);
            const float u4 = draw(s, rx, 4, rz);
            // Near the origin streams blow roughly outward, off the central island.
            const float angle = sx * sx + sz * sz < 14400.0f ? std::atan2(sz, sx) + u4 - 0.5f : 6.2831855f * u4;
            const float height = 84.0f + 14.0f * draw(s, rx, 5, rz);
            const float dx = sx - x, dz = sz - z;
            if (std::sqrt(dx * dx + dz * dz) <= radius)
                out.push_back({std::cos(angle), std::sin(angle), sx, sz, height});
        }
    }
    return out;
}

// A tube reaches from t = -1 to t < 10 along its direction and 2.8 across, so every point it
// pushes lies within about 10.4 blocks of the start, inside the 12-block search. The first match
// in streams_near order wins.
std::optional<std::array<float, 3>> wind_at(std::uint64_t seed, float x, float y, float z) {
    for (const Stream& s : streams_near(seed, x, z, 12.0f)) {
        // Points more than 3 above the stream get nothing. The band from 4 below to 3 above is the
        // tube, and anything lower falls in the updraft.
        if (y > s.y + 3.0f) continue;
        if (y > s.y - 4.0f) {
            // dir is a unit vector, so t is the distance along the stream and dx, dz is the offset
            // from the nearest point on its axis.
            const float t = s.dir_x * (x - s.x) + s.dir_z * (z - s.z);
            if (t < -1.0f || t >= 10.0f) continue;
            const float dx = x - (s.x + s.dir_x * t), dz = z - (s.z + s.dir_z * t);
            if (std::sqrt(dx * dx + dz * dz) < 2.8f) return std::array<float, 3>{14.0f * s.dir_x, 2.0f, 14.0f * s.dir_z};
        } else {
            const float dx = x - s.x, dz = z - s.z;
            if (std::sqrt(dx * dx + dz * dz) < 1.8f) return std::array<float, 3>{0.0f, 16.0f, 0.0f};
        }
    }
    return std::nullopt;
}

}  // namespace qm::skyreach
