/*
 * Builds the blocks and biomes of one chunk from the seed and the chunk's coordinates, handing
 * dimension 1 (when an underglow generator is set) and dimensions 2 and up to their own
 * generators. column() turns layered noise into a height and a biome for one world column.
 * generate() samples those columns over the chunk plus a one-column border, then runs terrain,
 * caves, ores, trees and plants in turn over one shared cell buffer, each pass reading what the
 * earlier ones wrote. Each random draw is seeded from the world seed and world or chunk
 * coordinates, so a chunk depends only on those and not on which chunks were made before it.
 */
#include "worldgen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "skyreach.hpp"

namespace qm {

namespace {

// Passed to every fbm2 call in this file together with the octave count.
constexpr float LAC = 2.0f;
constexpr float GAIN = 0.5f;

// smoothstep shape over a value clamped to 0..1
inline float ramp(float v) {
    // Example: v = 0.25 gives 0.0625 * (3 - 0.5) = 0.15625; inputs at or below 0 give 0 and inputs
    // at or above 1 give 1.
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return v * v * (3.0f - 2.0f * v);
}

// Float to int32 toward zero, saturating (NaN gives 0).
inline std::int32_t trunc_sat(float f) {
    // 2147483648.0f is 2^31 exactly, and the largest float below it fits in int32, so after these
    // checks the cast is always in range.
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(f);
}

// Block coordinates of far chunks wrap rather than overflow.
inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    // Unsigned arithmetic wraps modulo 2^32 where signed overflow would be undefined; for example
    // INT32_MAX plus 1 comes back as INT32_MIN.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Gives a chunk's corner block coordinate, cx * 16, even for chunks so far out that the product
// leaves the int32 range.
inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Same y*256 + z*16 + x layout as Chunk::blocks; callers keep x and z in 0..15 and y in 0..127.
inline std::size_t cell(std::int32_t x, std::int32_t y, std::int32_t z) {
    return static_cast<std::size_t>(y * 256 + z * 16 + x);
}

// Row 0 is excluded, so vein walks and trees, which check through this, never touch the bedrock
// floor.
inline bool in_chunk(std::int32_t x, std::int32_t y, std::int32_t z) {
    return x >= 0 && x < 16 && z >= 0 && z < 16 && y >= 1 && y < 128;
}

inline float lerp(float t, float a, float b) { return a + t * (b - a); }

// Stops the program rather than letting generation write past the end of a short buffer.
[[noreturn]] void short_buffer() {
    std::fputs("WorldGen::generate: chunk buffer too short\n", stderr);
    std::abort();
}

// The block at height H, the block filling `depth` cells under it, with stone below that.
struct Surface {
    Block top;
    Block filler;
    std::int32_t depth;
};

// `slope` is the largest height step to the four neighbouring columns and `n` is a per-column
// noise that picks variants, e.g. mountain columns at height 95 or more get snow over stone
// whatever the slope.
Surface surface_for(Biome b, std::int32_t h, std::int32_t slope, float n) {
    switch (b) {
    case Biome::Ocean:
        if (n > 0.3f) return {Block::Gravel, Block::Gravel, 3};
        if (n < -0.35f) return {Block::Clay, Block::Sand, 2};
        return {Block::Sand, Block::Sand, 3};
    case Biome::Beach:
        return {Block::Sand, Block::Sand, 4};
    case Biome::Desert:
        // trunc_sat rounds toward zero: n = 0.6 gives depth 5 + 1 = 6, n = -0.6 gives 5 - 1 = 4.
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

// Each table gets its own seed mixed from s and its index; i + 1 keeps the index term nonzero for
// table 0.
WorldGen::WorldGen(std::uint64_t s) : seed(s) {
    for (std::uint64_t i = 0; i < tables.size(); ++i)
        tables[i] = Perlin(s * 0x9E3779B9ULL + (i + 1) * 0x5851F42D4C957F2DULL);
}

// Height blends a shore level and an inland level by Sb, then adds a ridge boost of up to 62 *
// r^1.4 scaled by M. Example: C = -0.19 gives Sb = ramp(0.5) = 0.5, so the height sits halfway
// between seaside and inland before the boost.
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
    // The clamp to 6..120 comes before floor, so the stored height always lies in that range.
    const std::int32_t height = trunc_sat(std::floor(std::min(std::max(h, 6.0f), 120.0f)));

    // Climate is sampled only when the earlier rules leave the choice open.
    const auto temperature = [&] { return 1.4f * tables[5].fbm2(fx / 520.0f, fz / 520.0f, 3, LAC, GAIN); };
    // Rules are tried in order: any height under 47 is ocean, a shore band (heights 47 to 49 where
    // Sb < 0.98) is beach or cold tundra, then M above 0.35 makes mountains, and only the rest is
    // chosen by the two climate noises.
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
        // Example: t = 0.5 with w = 0.0 gives Desert; t = 0.5 with w = 0.3 fails this test and
        // becomes Forest.
        if (t > 0.32f && w < 0.1f) biome = Biome::Desert;
        else if (t < -0.38f) biome = Biome::SnowyTundra;
        else if (t < -0.12f) biome = Biome::Taiga;
        else if (w > 0.22f) biome = Biome::Forest;
        else if (w > 0.05f && t > 0.05f) biome = Biome::BirchForest;
        else biome = Biome::Plains;
    }
    return {height, biome};
}

// Walks rings of radius 12k blocks outward from the origin, 8k evenly spaced points per ring (one
// point, the origin, at k = 0), and returns the first column with height 50..77 that is neither
// ocean nor mountains, one block above the surface. Example: k = 1, i = 1 gives angle 0.785 and
// the point (8, 8).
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
    // Used only when none of the 120 rings has a fitting column.
    return {0, 58, 0};
}

// Both spans must hold a whole chunk; only the first CHUNK_CELLS and CHUNK_COLUMNS entries are
// written on the overworld path.
void WorldGen::generate(std::int32_t cx, std::int32_t cz, std::span<Block> blocks, std::span<Biome> biomes) const {
    if (blocks.size() < CHUNK_CELLS || biomes.size() < CHUNK_COLUMNS) short_buffer();

    if (dimension == 1 && underglow) {
        underglow->generate(cx, cz, blocks, biomes);
        return;
    }
    if (dimension >= 2) {
        skyreach::generate(seed, cx, cz, blocks, biomes);
        return;
    }

    // Later passes write only up to each column's top, so every cell above must already be air.
    std::fill(blocks.begin(), blocks.begin() + CHUNK_CELLS, Block::Air);

    const std::int32_t x0 = wrap_mul(cx, 16);
    const std::int32_t z0 = wrap_mul(cz, 16);
    // 18 x 18 columns: the chunk plus a one-column border, so slopes, sea-floor checks and tree
    // checks at the chunk edge see their neighbours; local (x, z) is at index (z + 1) * 18 + (x +
    // 1).
    ColumnGrid grid;
    for (std::int32_t gz = 0; gz < 18; ++gz)
        for (std::int32_t gx = 0; gx < 18; ++gx)
            grid[gz * 18 + gx] = column(wrap_add(x0, gx - 1), wrap_add(z0, gz - 1));

    // Order matters: caves carve the filled terrain, ores then replace only stone the caves left,
    // trees need the surface caves may have reopened, and plants go last so they see trees and the
    // dirt put under trunks.
    Block* cells = blocks.data();
    fill_terrain(x0, z0, grid, cells, biomes.data());
    carve_caves(x0, z0, grid, cells);
    place_ores(cx, cz, cells);
    place_lumen_ore(cx, cz, cells);
    place_glowshard(cx, cz, cells);
    grow_trees(cx, cz, grid, cells);
    place_plants(x0, z0, grid, cells);
}

void WorldGen::fill_terrain(std::int32_t x0, std::int32_t z0, const ColumnGrid& grid, Block* blocks,
                            Biome* biomes) const {
    for (std::int32_t z = 0; z < 16; ++z) {
        for (std::int32_t x = 0; x < 16; ++x) {
            // Index of this column in the bordered grid; g - 1, g + 1, g - 18 and g + 18 are its
            // four neighbours, all inside the grid because of the border.
            const std::int32_t g = (z + 1) * 18 + (x + 1);
            const std::int32_t H = grid[g].height;
            const Biome b = grid[g].biome;
            biomes[z * 16 + x] = b;

            std::int32_t slope = 0;
            for (std::int32_t nb : {g - 1, g + 1, g - 18, g + 18})
                slope = std::max(slope, std::abs(grid[nb].height - H));

            const std::int32_t wx = wrap_add(x0, x);
            const std::int32_t wz = wrap_add(z0, z);
            // Same noise table that place_plants samples, here at a scale of 14 blocks, choosing
            // surface variants per column.
            const float n = tables[11].noise2(static_cast<float>(wx) / 14.0f, static_cast<float>(wz) / 14.0f);
            const Surface s = surface_for(b, H, slope, n);
            const bool frozen = b == Biome::SnowyTundra;

            // Example: H = 60, depth 3 gives stone below 57, filler at 57..59 and the top block at
            // 60. Columns below SEA_LEVEL get water up to it, and in tundra the cell at SEA_LEVEL
            // freezes to ice.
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
            // Row 0 is always bedrock; rows 1, 2 and 3 turn to bedrock with chances 0.45, 0.30 and
            // 0.15, from a hash of the world position.
            for (std::int32_t y = 1; y <= 3; ++y) {
                const float u = unit24(point_hash(seed, wx, y, wz, 0xBED));
                col[y * 256] = u < 0.15f * static_cast<float>(4 - y) ? Block::Bedrock : layer(y);
            }
            // Above max(H, SEA_LEVEL) layer() would only return air, which the fill already wrote.
            const std::int32_t last = std::max(H, SEA_LEVEL);
            for (std::int32_t y = 4; y <= last; ++y) col[y * 256] = layer(y);
        }
    }
}

// ---- caves ----

namespace {

// Coarse cave noise: every 4 blocks, 5 x 33 x 5 samples, index j*25 + k*5 + i.
using CaveGrid = std::array<float, 5 * 33 * 5>;

inline float sample_cave(const CaveGrid& g, std::int32_t x, std::int32_t y, std::int32_t z) {
    const std::int32_t i = x / 4, j = y / 4, k = z / 4;
    const float fx = static_cast<float>(x % 4) / 4.0f;
    const float fy = static_cast<float>(y % 4) / 4.0f;
    const float fz = static_cast<float>(z % 4) / 4.0f;
    const auto v = [&](std::int32_t di, std::int32_t dj, std::int32_t dk) {
        return g[static_cast<std::size_t>((j + dj) * 25 + (k + dk) * 5 + (i + di))];
    };
    const float c00 = lerp(fx, v(0, 0, 0), v(1, 0, 0));
    const float c10 = lerp(fx, v(0, 1, 0), v(1, 1, 0));
    const float c01 = lerp(fx, v(0, 0, 1), v(1, 0, 1));
    const float c11 = lerp(fx, v(0, 1, 1), v(1, 1, 1));
    return lerp(fz, lerp(fy, c00, c10), lerp(fy, c01, c11));
}

}  // namespace

// Tunnels form where the two noises A and B are both near zero (a^2 + b^2 under a threshold);
// below y 44 a third, larger-scale noise C carves extra space. The noises are sampled every 4
// blocks across the chunk and interpolated per cell.
void WorldGen::carve_caves(std::int32_t x0, std::int32_t z0, const ColumnGrid& grid, Block* blocks) const {
    CaveGrid A, B, C;
    for (std::int32_t j = 0; j < 33; ++j)
        for (std::int32_t k = 0; k < 5; ++k)
            for (std::int32_t i = 0; i < 5; ++i) {
                const float X = static_cast<float>(wrap_add(x0, 4 * i));
                const float Y = static_cast<float>(4 * j);
                const float Z = static_cast<float>(wrap_add(z0, 4 * k));
                const auto n = static_cast<std::size_t>(j * 25 + k * 5 + i);
                A[n] = tables[7].noise3(X / 42.0f, Y / 26.0f, Z / 42.0f);
                B[n] = tables[8].noise3(X / 42.0f, Y / 26.0f, Z / 42.0f);
                C[n] = tables[9].noise3(X / 70.0f, Y / 34.0f, Z / 70.0f);
            }

    for (std::int32_t z = 0; z < 16; ++z) {
        for (std::int32_t x = 0; x < 16; ++x) {
            const std::int32_t g = (z + 1) * 18 + (x + 1);
            const std::int32_t H = grid[g].height;
            const Biome b = grid[g].biome;
            const std::int32_t wx = wrap_add(x0, x);
            const std::int32_t wz = wrap_add(z0, z);

            // Entrance columns let carving reach H + 1 and so break through the surface; elsewhere
            // it stops 5 blocks under it.
            const bool entrance =
                H >= 51 && b != Biome::Beach &&
                tables[10].noise2(static_cast<float>(wx) / 60.0f, static_cast<float>(wz) / 60.0f) > 0.42f;
            std::int32_t top = entrance ? H + 1 : H - 5;
            // Stay well under any nearby sea floor so tunnels never drain the sea.
            std::int32_t low = 49;
            for (std::int32_t dz = -1; dz <= 1; ++dz)
                for (std::int32_t dx = -1; dx <= 1; ++dx) low = std::min(low, grid[g + dz * 18 + dx].height);
            if (low < 49) top = std::min(top, low - 5);
            // With top under 6 the carving loop from y 5 would do nothing; the column, including
            // the entrance regrassing, is skipped.
            if (top < 6) continue;
            top = std::min(top, 127);

            for (std::int32_t y = 5; y < top; ++y) {
                Block& c = blocks[cell(x, y, z)];
                // Open cells, water and ice are left as they are, so carving never turns liquid or
                // existing air into something else; bedrock is never carved.
                if (c == Block::Air || c == Block::Water || c == Block::Bedrock || c == Block::Ice) continue;
                // Low columns keep their top five cells solid even when the neighbour check did
                // not cap top.
                if (H <= 49 && y > H - 6) continue;
                const float a = sample_cave(A, x, y, z);
                const float bb = sample_cave(B, x, y, z);
                // Threshold shrinks with height: 0.0215 at y 5, 0.016 at y 64, 0.0108 at y 120, so
                // tunnels are wider deep down.
                const float t = (1.0f - static_cast<float>(y) / 128.0f) * 0.012f + 0.01f;
                bool carve = a * a + bb * bb < t;
                if (!carve && y < 44)
                    carve = sample_cave(C, x, y, z) > 0.5f - 0.002f * static_cast<float>(44 - y);
                // Carved cells below y 11 fill with lava instead of air.
                if (carve) c = y < 11 ? Block::Lava : Block::Air;
            }

            // Carving can remove the top block and expose filler dirt; the first solid cell from
            // the top is turned back into grass (snowy grass in tundra), except in deserts.
            if (entrance) {
                for (std::int32_t y = 127; y >= 1; --y) {
                    Block& c = blocks[cell(x, y, z)];
                    if (c == Block::Air) continue;
                    if (c == Block::Dirt && b != Biome::Desert)
                        c = b == Biome::SnowyTundra ? Block::SnowyGrass : Block::GrassBlock;
                    break;
                }
            }
        }
    }
}

// ---- ores ----

namespace {

// One kind of vein: `veins` walks per chunk, each starting in [ymin, ymax) and lasting size/2 to
// size steps.
struct OreRow {
    Block block;
    std::int32_t veins;
    std::int32_t ymin, ymax;  // [ymin, ymax)
    std::uint32_t size;
    bool extra_if_odd;        // one more vein when the row's first draw is odd
    bool in_soft_ground;      // replaces Dirt, Sand or Gravel instead of Stone
};

// Rows share one random stream, so changing a row shifts every later row's draws. Ore rows need
// stone, so the later gravel and dirt pockets never erase earlier ore, while the clay row can
// replace those pockets.
constexpr OreRow ORES[] = {
    {Block::CoalOre, 18, 5, 110, 12, false, false},
    {Block::IronOre, 11, 5, 66, 7, false, false},
    {Block::GoldOre, 3, 5, 32, 6, false, false},
    {Block::DiamondOre, 1, 5, 16, 5, true, false},
    {Block::Gravel, 5, 5, 90, 20, false, false},
    {Block::Dirt, 5, 5, 90, 20, false, false},
    {Block::Clay, 2, 30, 52, 10, false, true},
};

// Each step moves up to 1 block in x and z and up to 0.8 in y.
inline void vein_step(Rng& s, float& x, float& y, float& z) {
    x += 2.0f * s.next_f32() - 1.0f;
    y += 1.6f * s.next_f32() - 0.8f;
    z += 2.0f * s.next_f32() - 1.0f;
}

// The vein cell under a wandering point, or null when it lies outside the chunk.
inline Block* vein_cell(Block* blocks, float x, float y, float z) {
    // Truncation goes toward zero, so points between -1 and 0 still land in column or row 0; walks
    // that leave the chunk skip cells but keep moving and may re-enter.
    const std::int32_t ix = trunc_sat(x), iy = trunc_sat(y), iz = trunc_sat(z);
    return in_chunk(ix, iy, iz) ? &blocks[cell(ix, iy, iz)] : nullptr;
}

}  // namespace

// Veins start at x and z in [1, 15). Length example: size 7 gives half = 3 and len = next % 4 + 3,
// so 3 to 6 cells; the diamond row draws its extra vein before any start point.
void WorldGen::place_ores(std::int32_t cx, std::int32_t cz, Block* blocks) const {
    Rng s{feature_rng(seed, cx, cz, 0xE5)};
    for (const OreRow& row : ORES) {
        const std::int32_t veins = row.veins + (row.extra_if_odd ? static_cast<std::int32_t>(s.next() & 1) : 0);
        for (std::int32_t v = 0; v < veins; ++v) {
            float x = 1.0f + 14.0f * s.next_f32();
            float y = static_cast<float>(row.ymin) + static_cast<float>(row.ymax - row.ymin) * s.next_f32();
            float z = 1.0f + 14.0f * s.next_f32();
            const std::uint64_t half = row.size / 2;
            // Lies in [half, 2 * half], e.g. size 12 gives 6..12 cells.
            const std::uint64_t len = s.next() % (half + 1) + half;
            for (std::uint64_t i = 0; i < len; ++i) {
                if (Block* c = vein_cell(blocks, x, y, z)) {
                    const bool replaceable = row.in_soft_ground
                                                 ? (*c == Block::Dirt || *c == Block::Sand || *c == Block::Gravel)
                                                 : *c == Block::Stone;
                    if (replaceable) *c = row.block;
                }
                vein_step(s, x, y, z);
            }
        }
    }
}

// Two short veins starting at y 8..40, each 3 to 6 steps, replacing stone only.
void WorldGen::place_lumen_ore(std::int32_t cx, std::int32_t cz, Block* blocks) const {
    Rng s{feature_rng(seed, cx, cz, 0x1D3E7)};
    for (int v = 0; v < 2; ++v) {
        float x = 1.0f + 14.0f * s.next_f32();
        float y = 8.0f + 32.0f * s.next_f32();
        float z = 1.0f + 14.0f * s.next_f32();
        const std::uint64_t count = 3 + (s.next() & 3);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (Block* c = vein_cell(blocks, x, y, z); c && *c == Block::Stone) *c = Block::LumenOre;
            vein_step(s, x, y, z);
        }
    }
}

// About 35% of chunks get one cluster around (x, y, z) with x and z in 1..14 and y in 4..18, so
// the -1 and +1 offsets stay inside the chunk.
void WorldGen::place_glowshard(std::int32_t cx, std::int32_t cz, Block* blocks) const {
    Rng s{feature_rng(seed, cx, cz, 0x6105)};
    if (s.next_f32() >= 0.35f) return;
    const auto x = static_cast<std::int32_t>(1 + s.next() % 14);
    const auto y = static_cast<std::int32_t>(4 + s.next() % 15);
    const auto z = static_cast<std::int32_t>(1 + s.next() % 14);
    constexpr std::int32_t OFFSETS[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (const auto& o : OFFSETS) {
        Block& c = blocks[cell(x + o[0], y + o[1], z + o[2])];
        // The chance is drawn only for stone cells, so whether later cells convert also depends on
        // which earlier cells were stone.
        if (c == Block::Stone && s.next_f32() < 0.8f) c = Block::Glowshard;
    }
}

// ---- trees ----

namespace {

struct Tree {
    std::int32_t x, y, z;  // world position of the lowest trunk cell
    TreeKind kind;
    std::uint64_t seed;
};

// How far leaves and branches reach sideways from the trunk column.
constexpr std::int32_t TREE_REACH = 4;

// Chance per tree slot, compared with the slot's unit draw; 0 disables trees.
float tree_chance(Biome b, std::int32_t h) {
    switch (b) {
    case Biome::Plains: return 0.035f;
    case Biome::Forest: return 0.55f;
    case Biome::BirchForest: return 0.45f;
    case Biome::Desert: return 0.045f;
    case Biome::Taiga: return 0.42f;
    case Biome::SnowyTundra: return 0.06f;
    case Biome::Mountains: return h >= 82 ? 0.0f : 0.08f;
    default: return 0.0f;
    }
}
// Equals the largest value tree_chance returns, so slots drawing at or above it are skipped before
// any column is looked up.
constexpr float MAX_TREE_CHANCE = 0.55f;

// Example for Forest: o4 % 10 of 0 gives a large oak, 1 or 2 a birch, 3 to 9 an oak; in birch
// forest three slots in four are birch.
TreeKind tree_kind(Biome b, std::uint64_t o4) {
    switch (b) {
    case Biome::Plains: return o4 % 6 == 0 ? TreeKind::LargeOak : TreeKind::Oak;
    case Biome::Forest: {
        const std::uint64_t k = o4 % 10;
        return k == 0 ? TreeKind::LargeOak : (k <= 2 ? TreeKind::Birch : TreeKind::Oak);
    }
    case Biome::BirchForest: return (o4 & 3) != 0 ? TreeKind::Birch : TreeKind::Oak;
    case Biome::Desert: return TreeKind::Cactus;
    default: return TreeKind::Pine;  // Taiga, Snowy Tundra, Mountains
    }
}

// Writes one tree into the chunk whose corner column is (x0, z0); cells outside it are skipped.
class TreeStamp {
public:
    // Local offsets of the trunk from this chunk's corner; for trees of neighbouring chunks they
    // lie outside 0..15 and only parts of the canopy land here.
    TreeStamp(Block* blocks, std::int32_t x0, std::int32_t z0, const Tree& t)
        : blocks_(blocks), lx_(wrap_sub(t.x, x0)), lz_(wrap_sub(t.z, z0)), y_(t.y), seed_(t.seed) {}

    // A unit value from the tree's seed and the salt k, so a tree replayed for each chunk it
    // overlaps gets the same shape in all of them.
    float r(std::int64_t k) const { return unit24(mix64(seed_ ^ static_cast<std::uint64_t>(k))); }

    bool trunk_in_chunk() const { return lx_ >= 0 && lx_ < 16 && lz_ >= 0 && lz_ < 16; }

    // Null outside this chunk, at row 0 or at 128 and above, so every writer can simply skip such
    // cells.
    Block* at(std::int32_t dx, std::int32_t y, std::int32_t dz) const {
        const std::int32_t x = lx_ + dx, z = lz_ + dz;
        return in_chunk(x, y, z) ? &blocks_[cell(x, y, z)] : nullptr;
    }

    // Leaves only fill air, never terrain or another tree's wood.
    void leaf(std::int32_t dx, std::int32_t y, std::int32_t dz, Block b) const {
        if (Block* c = at(dx, y, dz); c && *c == Block::Air) *c = b;
    }

    // Wood replaces air, leaves and small plants but never terrain.
    void wood(std::int32_t dx, std::int32_t y, std::int32_t dz, Block b) const {
        Block* c = at(dx, y, dz);
        if (!c) return;
        switch (*c) {
        case Block::Air: case Block::OakLeaves: case Block::BirchLeaves: case Block::PineNeedles:
        case Block::TallGrass: case Block::DeadBush: case Block::Fern:
            *c = b;
            break;
        default:
            break;
        }
    }

    // Drawn after the leaves, so the trunk replaces leaf cells it passes through.
    void trunk(std::int32_t height, Block log) const {
        for (std::int32_t i = 0; i < height; ++i) wood(0, y_ + i, 0, log);
    }

    // Example: r(1) = 0.5 gives t = 1, leaves centred on y_ + 5 and a 5-cell trunk reaching y_ +
    // 4, just under the top leaf layer; the lower two leaf layers have radius 2, the upper two
    // radius 1, and corners are dropped at random or, on the top layer, always.
    void oak(Block log, Block leaves) const {
        const std::int32_t t = trunc_sat(3.0f * r(1));
        const std::int32_t top = y_ + 4 + t;
        for (std::int32_t dy = -2; dy <= 1; ++dy) {
            const std::int32_t rad = dy < 0 ? 2 : 1;
            for (std::int32_t dz = -rad; dz <= rad; ++dz)
                for (std::int32_t dx = -rad; dx <= rad; ++dx) {
                    if (std::abs(dx) == rad && std::abs(dz) == rad) {
                        if (dy == 1) continue;
                        if (r(7 * dx + 13 * dz + 31 * dy + 50) < 0.5f) continue;
                    }
                    leaf(dx, top + dy, dz, leaves);
                }
        }
        leaf(0, top + 2, 0, leaves);
        trunk(4 + t, log);
    }

    // Canopy is a rough ellipsoid around cy with dy weighted by 1.6 and the radius cut by up to
    // 0.7 per cell; e.g. dx = 3, dz = 0, dy = 0 is a leaf only when R - 0.7 * r(...) exceeds 3.
    // The trunk of 7 + t cells ends at cy.
    void large_oak() const {
        const std::int32_t t = trunc_sat(3.0f * r(1));
        const std::int32_t cy = y_ + 6 + t;
        const float R = 3.2f + 0.6f * r(2);
        for (std::int32_t dy = -3; dy <= 3; ++dy)
            for (std::int32_t dz = -4; dz <= 4; ++dz)
                for (std::int32_t dx = -4; dx <= 4; ++dx) {
                    const float dist = std::sqrt(static_cast<float>(dx * dx + dz * dz) + 1.6f * static_cast<float>(dy * dy));
                    if (R - 0.7f * r(5 * dx + 11 * dz + 23 * dy + 99) > dist) leaf(dx, cy + dy, dz, Block::OakLeaves);
                }
        trunk(7 + t, Block::OakLog);
        constexpr std::int32_t DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        // Each side gets a branch with probability one half: a log one block out at cy - 1 and one
        // two blocks out at cy.
        for (std::int32_t i = 0; i < 4; ++i) {
            if (r(10 + i) >= 0.5f) continue;
            const auto [ux, uz] = DIRS[i];
            wood(ux, cy - 1, uz, Block::OakLog);
            wood(2 * ux, cy, 2 * uz, Block::OakLog);
        }
    }

    // Tiers go from the top down to y_ + 3. For radius 2 or more the diamond test allows |dx| +
    // |dz| up to rad + 1: rad 2 drops only the four corners of the 5 x 5 square, rad 3 also drops
    // the cells next to each corner.
    void pine() const {
        const std::int32_t t = trunc_sat(5.0f * r(1));
        const std::int32_t top = y_ + 7 + t;
        leaf(0, top + 1, 0, Block::PineNeedles);
        for (std::int32_t y = top, i = 0; y >= y_ + 3; --y, ++i) {
            // 0, 1, 2, 1, 2, then 3 and 2 alternating down the tree
            constexpr std::int32_t START[5] = {0, 1, 2, 1, 2};
            const std::int32_t rad = i < 5 ? START[i] : ((i - 5) % 2 == 0 ? 3 : 2);
            const std::int32_t diamond = rad >= 2 ? rad + 1 : rad;
            for (std::int32_t dz = -rad; dz <= rad; ++dz)
                for (std::int32_t dx = -rad; dx <= rad; ++dx)
                    if (std::abs(dx) + std::abs(dz) <= diamond) leaf(dx, y, dz, Block::PineNeedles);
        }
        // The trunk ends one cell below the top tier, so the top two centre cells stay needles.
        trunk(7 + t, Block::PineLog);
    }

    void cactus() const {
        // Drawn with leaf(), so a cactus only grows into air.
        const std::int32_t height = trunc_sat(3.0f * r(1)) + 1;
        for (std::int32_t i = 0; i < height; ++i) leaf(0, y_ + i, 0, Block::Cactus);
    }

    // A tree of this chunk needs fitting ground; trees of neighbours only lend their canopies.
    bool ground_ok(TreeKind kind) const {
        // Neighbour trees skip the ground check; their base lies outside this buffer.
        if (!trunk_in_chunk()) return true;
        Block* below = at(0, y_ - 1, 0);
        // Null when the cell under the trunk is row 0, so a trunk can never stand on the bedrock
        // floor.
        if (!below) return false;
        if (kind == TreeKind::Cactus) return *below == Block::Sand;
        if (*below != Block::GrassBlock && *below != Block::Dirt && *below != Block::SnowyGrass) return false;
        *below = Block::Dirt;
        return true;
    }

private:
    Block* blocks_;
    std::int32_t lx_, lz_, y_;
    std::uint64_t seed_;
};

}  // namespace

// Replays the tree layout of this chunk and its eight neighbours; each chunk's slots come from a
// stream seeded by that chunk's coordinates, so every chunk computes the same trees for a given
// neighbour and canopies crossing edges are drawn from identical data. Trees are stamped by
// increasing chunk z, then x, then slot order.
void WorldGen::grow_trees(std::int32_t cx, std::int32_t cz, const ColumnGrid& grid, Block* blocks) const {
    const std::int32_t x0 = wrap_mul(cx, 16);
    const std::int32_t z0 = wrap_mul(cz, 16);
    // Columns of this chunk and its border come from the grid; the rest are computed.
    const auto col = [&](std::int32_t x, std::int32_t z) {
        const std::int32_t gx = wrap_sub(x, x0) + 1, gz = wrap_sub(z, z0) + 1;
        if (gx >= 0 && gx < 18 && gz >= 0 && gz < 18) return grid[gz * 18 + gx];
        return column(x, z);
    };

    for (std::int32_t dcz = -1; dcz <= 1; ++dcz) {
        for (std::int32_t dcx = -1; dcx <= 1; ++dcx) {
            const std::int32_t ncx = wrap_add(cx, dcx), ncz = wrap_add(cz, dcz);
            Rng s{feature_rng(seed, ncx, ncz, 0x7EE)};
            std::array<Tree, 16> list;
            std::size_t count = 0;
            for (std::int32_t gz = 0; gz < 4; ++gz) {
                for (std::int32_t gx = 0; gx < 4; ++gx) {
                    // All four draws are taken before any check, so skipped slots do not shift the
                    // stream for later slots.
                    const std::uint64_t o1 = s.next(), o2 = s.next(), o3 = s.next(), o4 = s.next();
                    // Offsets from this chunk's corner; a tree farther out than its reach cannot touch it.
                    const std::int32_t ox = dcx * 16 + 4 * gx + static_cast<std::int32_t>(o1 & 3);
                    const std::int32_t oz = dcz * 16 + 4 * gz + static_cast<std::int32_t>(o2 & 3);
                    if (ox < -TREE_REACH || ox > 15 + TREE_REACH || oz < -TREE_REACH || oz > 15 + TREE_REACH) continue;
                    const float u = unit24(o3);
                    if (u >= MAX_TREE_CHANCE) continue;
                    const std::int32_t x = wrap_add(x0, ox), z = wrap_add(z0, oz);
                    const Column c = col(x, z);
                    // Trees need height 49..107 and a draw under the biome's chance; the next two
                    // checks also require the +x and +z columns to be within one block of this
                    // height.
                    if (c.height < 49 || c.height > 107 || !(u < tree_chance(c.biome, c.height))) continue;
                    if (std::abs(col(wrap_add(x, 1), z).height - c.height) > 1) continue;
                    if (std::abs(col(x, wrap_add(z, 1)).height - c.height) > 1) continue;
                    // At most 16 slots per chunk, so count never exceeds the list size.
                    list[count++] = {x, c.height + 1, z, tree_kind(c.biome, o4), o4};
                }
            }
            for (std::size_t i = 0; i < count; ++i) {
                const Tree& t = list[i];
                const TreeStamp stamp(blocks, x0, z0, t);
                if (!stamp.ground_ok(t.kind)) continue;
                switch (t.kind) {
                case TreeKind::Oak: stamp.oak(Block::OakLog, Block::OakLeaves); break;
                case TreeKind::Birch: stamp.oak(Block::BirchLog, Block::BirchLeaves); break;
                case TreeKind::LargeOak: stamp.large_oak(); break;
                case TreeKind::Pine: stamp.pine(); break;
                case TreeKind::Cactus: stamp.cactus(); break;
                }
            }
        }
    }
}

// ---- plants ----

void WorldGen::place_plants(std::int32_t x0, std::int32_t z0, const ColumnGrid& grid, Block* blocks) const {
    // At most one plant per column, placed on H + 1 only when that cell is still air, so trunks,
    // cactus and water above the surface block it; each column's draw u comes from a hash of its
    // world position.
    for (std::int32_t z = 0; z < 16; ++z) {
        for (std::int32_t x = 0; x < 16; ++x) {
            const Column& c = grid[(z + 1) * 18 + (x + 1)];
            const std::int32_t H = c.height;
            // Heights up to 126 keep H + 1 within the chunk's 128 rows.
            if (H < 48 || H > 126 || blocks[cell(x, H + 1, z)] != Block::Air) continue;
            const Block ground = blocks[cell(x, H, z)];
            const std::int32_t wx = wrap_add(x0, x), wz = wrap_add(z0, z);
            const float u = unit24(point_hash(seed, wx, 0, wz, 0xF10));
            // Flower patches; sampled only where a flower is in question.
            const auto patch = [&] {
                return tables[11].noise2(static_cast<float>(wx) / 9.0f + 40.0f, static_cast<float>(wz) / 9.0f) > 0.35f;
            };
            Block plant = Block::Air;
            switch (c.biome) {
            case Biome::Plains:
                if (ground != Block::GrassBlock) break;
                // Example: u = 0.05 inside a patch gives a red tulip, while u = 0.05 outside a
                // patch falls through to tall grass.
                if (u < 0.18f && patch()) plant = u < 0.07f ? Block::RedTulip : (u < 0.13f ? Block::Buttercup : Block::Bluebell);
                else if (u < 0.28f) plant = Block::TallGrass;
                break;
            case Biome::Forest:
            case Biome::BirchForest:
                if (ground != Block::GrassBlock) break;
                if (u < 0.10f) plant = Block::TallGrass;
                else if (u < 0.14f) plant = Block::Fern;
                else if (u < 0.17f && patch()) plant = Block::Buttercup;
                break;
            case Biome::Taiga:
                if (ground != Block::GrassBlock) break;
                if (u < 0.12f) plant = Block::Fern;
                else if (u < 0.16f) plant = Block::TallGrass;
                break;
            case Biome::Mountains:
                if (ground == Block::GrassBlock && u < 0.06f) plant = Block::TallGrass;
                break;
            case Biome::Desert:
                if (ground == Block::Sand && u < 0.008f) plant = Block::DeadBush;
                break;
            // Ocean, beach and tundra columns get no plants.
            default:
                break;
            }
            if (plant != Block::Air) blocks[cell(x, H + 1, z)] = plant;
        }
    }
}

}  // namespace qm
