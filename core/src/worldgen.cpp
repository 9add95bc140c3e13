#include "worldgen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qm {

namespace {

constexpr float LAC = 2.0f;
constexpr float GAIN = 0.5f;

// smoothstep shape over a value clamped to 0..1
inline float ramp(float v) {
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return v * v * (3.0f - 2.0f * v);
}

// Float to int32 toward zero, saturating (NaN gives 0).
inline std::int32_t trunc_sat(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(f);
}

// Block coordinates of far chunks wrap rather than overflow.
inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

[[noreturn]] void short_buffer() {
    std::fputs("WorldGen::generate: chunk buffer too short\n", stderr);
    std::abort();
}

struct Surface {
    Block top;
    Block filler;
    std::int32_t depth;
};

Surface surface_for(Biome b, std::int32_t h, std::int32_t slope, float n) {
    switch (b) {
    case Biome::Ocean:
        if (n > 0.3f) return {Block::Gravel, Block::Gravel, 3};
        if (n < -0.35f) return {Block::Clay, Block::Sand, 2};
        return {Block::Sand, Block::Sand, 3};
    case Biome::Beach:
        return {Block::Sand, Block::Sand, 4};
    case Biome::Desert:
        return {Block::Sand, Block::Sand, 5 + trunc_sat(2.0f * n)};
    case Biome::SnowyTundra:
        return {Block::SnowyGrass, Block::Dirt, 3};
    case Biome::Mountains:
        if (h >= 95) return {Block::SnowBlock, Block::Stone, 1};
        if (slope >= 3) return {Block::Stone, Block::Stone, 1};
        if (n > 0.45f) return {Block::Gravel, Block::Stone, 2};
        return {Block::GrassBlock, Block::Dirt, 2};
    default:  // Plains, Forest, Birch Forest, Taiga
        return {Block::GrassBlock, Block::Dirt, 3 + trunc_sat(2.0f * std::fabs(n))};
    }
}

}  // namespace

WorldGen::WorldGen(std::uint64_t s) : seed(s) {
    for (std::uint64_t i = 0; i < tables.size(); ++i)
        tables[i] = Perlin(s * 0x9E3779B9ULL + (i + 1) * 0x5851F42D4C957F2DULL);
}

Column WorldGen::column(std::int32_t x, std::int32_t z) const {
    const float fx = static_cast<float>(x);
    const float fz = static_cast<float>(z);

    const float C = 1.3f * tables[0].fbm2(fx / 700.0f, fz / 700.0f, 4, LAC, GAIN) + 0.12f;
    const float e = tables[1].fbm2(fx / 380.0f, fz / 380.0f, 3, LAC, GAIN);
    const float r = tables[2].ridged2(fx / 260.0f, fz / 260.0f, 4);
    const float hills = tables[3].fbm2(fx / 110.0f, fz / 110.0f, 3, LAC, GAIN);

    const float Sa = ramp((e + 0.1f) / 0.6f);
    const float Sb = ramp((C + 0.3f) / 0.22f);
    const float land = std::max(0.08f + C, 0.0f) * 16.0f + 51.0f + hills * (10.0f - 6.0f * Sa);
    const float M = ramp((r - 0.35f) / 0.4f) * ramp((C - 0.08f) / 0.37f) * (1.0f - 0.7f * Sa);
    const float d = tables[4].fbm2(fx / 28.0f, fz / 28.0f, 2, LAC, GAIN);
    const float seaside = (16.0f * C + 41.0f) + 2.0f * d;
    const float inland = 2.5f * d + land;
    const float h = ((inland - seaside) * Sb + seaside) + (std::pow(r, 1.4f) * M) * 62.0f;
    const std::int32_t height = trunc_sat(std::floor(std::min(std::max(h, 6.0f), 120.0f)));

    // Climate is sampled only when the earlier rules leave the choice open.
    const auto temperature = [&] { return 1.4f * tables[5].fbm2(fx / 520.0f, fz / 520.0f, 3, LAC, GAIN); };
    Biome biome;
    if (height < 47) {
        biome = Biome::Ocean;
    } else if (Sb < 0.98f && height < 50) {
        biome = temperature() < -0.4f ? Biome::SnowyTundra : Biome::Beach;
    } else if (M > 0.35f) {
        biome = Biome::Mountains;
    } else {
        const float t = temperature();
        const float w = 1.4f * tables[6].fbm2(fx / 460.0f, fz / 460.0f, 3, LAC, GAIN);
        if (t > 0.32f && w < 0.1f) biome = Biome::Desert;
        else if (t < -0.38f) biome = Biome::SnowyTundra;
        else if (t < -0.12f) biome = Biome::Taiga;
        else if (w > 0.22f) biome = Biome::Forest;
        else if (w > 0.05f && t > 0.05f) biome = Biome::BirchForest;
        else biome = Biome::Plains;
    }
    return {height, biome};
}

std::array<std::int32_t, 3> WorldGen::find_spawn() const {
    for (std::int32_t k = 0; k < 120; ++k) {
        const std::int32_t n = std::max(8 * k, 1);
        for (std::int32_t i = 0; i < n; ++i) {
            const float angle = static_cast<float>(i) / static_cast<float>(n) * 6.2831855f;
            const std::int32_t x = trunc_sat(std::cos(angle) * static_cast<float>(k) * 12.0f);
            const std::int32_t z = trunc_sat(std::sin(angle) * static_cast<float>(k) * 12.0f);
            const Column c = column(x, z);
            if (c.height >= 50 && c.height <= 77 && c.biome != Biome::Ocean && c.biome != Biome::Mountains)
                return {x, c.height + 1, z};
        }
    }
    return {0, 58, 0};
}

void WorldGen::generate(std::int32_t cx, std::int32_t cz, std::span<Block> blocks, std::span<Biome> biomes) const {
    if (blocks.size() < CHUNK_CELLS || biomes.size() < CHUNK_COLUMNS) short_buffer();

    // The Skyreach has a generator of its own, not built into this one yet; its chunks stay empty.
    if (dimension >= 2) return;

    std::fill(blocks.begin(), blocks.begin() + CHUNK_CELLS, Block::Air);

    const std::int32_t x0 = wrap_mul(cx, 16);
    const std::int32_t z0 = wrap_mul(cz, 16);
    ColumnGrid grid;
    for (std::int32_t gz = 0; gz < 18; ++gz)
        for (std::int32_t gx = 0; gx < 18; ++gx)
            grid[gz * 18 + gx] = column(wrap_add(x0, gx - 1), wrap_add(z0, gz - 1));

    fill_terrain(x0, z0, grid, blocks.data(), biomes.data());
    // Then, in this order: caves, ore veins, Lumen Ore, the Glowshard pocket, trees, plants.
}

void WorldGen::fill_terrain(std::int32_t x0, std::int32_t z0, const ColumnGrid& grid, Block* blocks,
                            Biome* biomes) const {
    for (std::int32_t z = 0; z < 16; ++z) {
        for (std::int32_t x = 0; x < 16; ++x) {
            const std::int32_t g = (z + 1) * 18 + (x + 1);
            const std::int32_t H = grid[g].height;
            const Biome b = grid[g].biome;
            biomes[z * 16 + x] = b;

            std::int32_t slope = 0;
            for (std::int32_t nb : {g - 1, g + 1, g - 18, g + 18})
                slope = std::max(slope, std::abs(grid[nb].height - H));

            const std::int32_t wx = wrap_add(x0, x);
            const std::int32_t wz = wrap_add(z0, z);
            const float n = tables[11].noise2(static_cast<float>(wx) / 14.0f, static_cast<float>(wz) / 14.0f);
            const Surface s = surface_for(b, H, slope, n);
            const bool frozen = b == Biome::SnowyTundra;

            const auto layer = [&](std::int32_t y) {
                if (y < H - s.depth) return Block::Stone;
                if (y < H) return s.filler;
                if (y == H) return s.top;
                if (y < SEA_LEVEL) return Block::Water;
                if (y == SEA_LEVEL) return frozen ? Block::Ice : Block::Water;
                return Block::Air;
            };

            Block* col = blocks + z * 16 + x;
            col[0] = Block::Bedrock;
            for (std::int32_t y = 1; y <= 3; ++y) {
                const float u = unit24(point_hash(seed, wx, y, wz, 0xBED));
                col[y * 256] = u < 0.15f * static_cast<float>(4 - y) ? Block::Bedrock : layer(y);
            }
            const std::int32_t last = std::max(H, SEA_LEVEL);
            for (std::int32_t y = 4; y <= last; ++y) col[y * 256] = layer(y);
        }
    }
}

}  // namespace qm
