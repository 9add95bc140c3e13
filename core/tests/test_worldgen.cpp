/*
 * Checks the world generator against fixed expectations: table seeding, pinned terrain columns for
 * seed 1, spawn choice, chunk determinism, layering of terrain, caves, ores, trees and plants.
 * Most tests call `WorldGen::generate` to fill a fresh `ChunkBuf`. They then compare the cells
 * with `WorldGen::column`, which gives the height and biome of one world column. Cross-chunk
 * features are checked through `Area`, which stitches a 3 x 3 block of generated chunks into one
 * coordinate space. The generator is only read through const references, so tests may generate
 * chunks in any order.
 */
#include "worldgen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace qm;

namespace {

// Holds one chunk's output; the vectors start at the sizes `generate` requires and are filled with
// Air and Ocean so any cell the generator skips stays recognisable.
struct ChunkBuf {
    std::vector<Block> blocks = std::vector<Block>(CHUNK_CELLS, Block::Air);
    std::vector<Biome> biomes = std::vector<Biome>(CHUNK_COLUMNS, Biome::Ocean);

    // Cells are stored as horizontal layers of 256, one per y, each laid out by z then x; for
    // example (3, 2, 1) is index 2 * 256 + 16 + 3 = 531.
    Block at(int x, int y, int z) const { return blocks[static_cast<std::size_t>(y * 256 + z * 16 + x)]; }
};

// Generates chunk (cx, cz) into a new buffer; each call does the full generation, so repeated
// calls are independent samples of the same chunk.
ChunkBuf generated(const WorldGen& g, std::int32_t cx, std::int32_t cz) {
    ChunkBuf c;
    g.generate(cx, cz, c.blocks, c.biomes);
    return c;
}

// Rounds toward negative infinity, unlike plain `/`: -1 gives -((15 + 1) / 16) = -1, -16 gives -1,
// -17 gives -2, so negative world coordinates land in the chunk to their left.
int floor_div16(int v) { return v >= 0 ? v / 16 : -((15 - v) / 16); }

// The chunk holding world column (x, z), with the column's local coordinates.
struct Located {
    // Local coordinates always fall in 0..15: x = -479 gives cx = -30 and lx = -479 + 480 = 1.
    ChunkBuf chunk;
    int lx, lz;
};

Located generate_at(const WorldGen& g, int x, int z) {
    const int cx = floor_div16(x), cz = floor_div16(z);
    return {generated(g, cx, cz), x - cx * 16, z - cz * 16};
}

// Returns the largest absolute height difference between the column and its four edge neighbours;
// diagonals are not considered.
int slope_at(const WorldGen& g, int x, int z) {
    const int h = g.column(x, z).height;
    int s = 0;
    for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        s = std::max(s, std::abs(g.column(x + dx, z + dz).height - h));
    return s;
}

}  // namespace

TEST(WorldGen, TablesAreSeededFromTheWorldSeed) {
    const std::uint64_t seed = 0xDEADBEEFCAFEULL;
    const WorldGen g(seed);
    EXPECT_EQ(g.seed, seed);
    EXPECT_EQ(g.dimension, 0);
    for (std::uint64_t i = 0; i < 12; ++i) {
        // Table i is expected to be a Perlin table seeded from the world seed mixed with (i + 1),
        // so every table differs and all twelve depend on the seed alone.
        const Perlin want(seed * 0x9E3779B9ULL + (i + 1) * 0x5851F42D4C957F2DULL);
        EXPECT_EQ(g.tables[i].perm, want.perm) << "table " << i;
    }
}

// Pinned columns of seed 1: saved worlds rely on terrain regenerating exactly.
TEST(WorldGen, ColumnsOfSeedOne) {
    const WorldGen g(1);
    struct Case {
        int x, z, height;
        Biome biome;
    };
    // Each row pins world coordinates to the exact height and biome the generator must keep
    // producing; negative and far-off coordinates are included to cover floor division and large
    // inputs.
    const Case cases[] = {
        {-100, -77, 66, Biome::Taiga},  {-63, -24, 61, Biome::Plains},     {-26, 29, 59, Biome::Plains},
        {11, 82, 55, Biome::Plains},    {122, 241, 56, Biome::SnowyTundra}, {159, 294, 106, Biome::Mountains},
        {-1224, -2048, 47, Biome::Beach}, {-512, -512, 95, Biome::Mountains},
    };
    for (const Case& c : cases) {
        const Column col = g.column(c.x, c.z);
        EXPECT_EQ(col.height, c.height) << c.x << "," << c.z;
        EXPECT_EQ(col.biome, c.biome) << c.x << "," << c.z;
    }
}

TEST(WorldGen, HeightsStayInRangeAndEveryBiomeOccurs) {
    const WorldGen g(20240611);
    bool seen[9] = {};
    // Samples a 171 x 171 grid with a spacing of 48 cells across 8192 x 8192 columns; this is
    // coarse enough to be quick and wide enough to reach all nine biomes.
    for (int z = -4096; z < 4096; z += 48)
        for (int x = -4096; x < 4096; x += 48) {
            const Column c = g.column(x, z);
            ASSERT_GE(c.height, 6);
            ASSERT_LE(c.height, 120);
            ASSERT_LE(static_cast<int>(c.biome), 8);
            // The ocean rule is exact in both directions: every column below 47 is Ocean and no
            // column at 47 or above is.
            if (c.height < 47) EXPECT_EQ(c.biome, Biome::Ocean);
            else EXPECT_NE(c.biome, Biome::Ocean);
            seen[static_cast<int>(c.biome)] = true;
        }
    for (int b = 0; b < 9; ++b) EXPECT_TRUE(seen[b]) << "biome " << b;
}

TEST(WorldGen, FindSpawnPicksADryModerateColumn) {
    for (std::uint64_t seed : {1ULL, 2ULL, 99ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        const WorldGen g(seed);
        const auto [x, y, z] = g.find_spawn();
        const Column c = g.column(x, z);
        // The spawn y is the cell just above the surface, so the player stands on the column's top
        // block.
        EXPECT_EQ(y, c.height + 1);
        EXPECT_GE(c.height, 50);
        EXPECT_LE(c.height, 77);
        EXPECT_NE(c.biome, Biome::Ocean);
        EXPECT_NE(c.biome, Biome::Mountains);
        // Ring points lie on circles of radius 12k around the origin.
        EXPECT_LE(x * x + z * z, 12 * 119 * 12 * 119);
    }
    EXPECT_EQ(WorldGen(1).find_spawn(), (std::array<std::int32_t, 3>{0, 70, 0}));
}

TEST(WorldGen, GenerationIsDeterministicAndOrderFree) {
    const WorldGen a(4242), b(4242);
    // The last pair are the most negative and most positive chunk indices whose cell coordinates,
    // times 16, still fit in a 32-bit int; -134217728 * 16 is exactly INT32_MIN.
    const std::pair<int, int> chunks[] = {{0, 0}, {-1, 3}, {17, -40}, {-134217728, 134217727}};
    for (auto [cx, cz] : chunks) {
        // Generator `a` builds each chunk cold. Generator `b` builds it after its neighbours, so
        // any state kept between calls, or reads of neighbour output, would show up as a
        // difference.
        const ChunkBuf first = generated(a, cx, cz);
        // The other generator makes the neighbours first.
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) generated(b, cx + dx, cz + dz);
        const ChunkBuf second = generated(b, cx, cz);
        EXPECT_EQ(first.blocks, second.blocks) << cx << "," << cz;
        EXPECT_EQ(first.biomes, second.biomes) << cx << "," << cz;
    }
    // A dirty buffer is cleared before the fill.
    ChunkBuf dirty;
    // Glass is used because generation never emits it in the shown checks, so every leftover cell
    // would fail the comparison.
    std::fill(dirty.blocks.begin(), dirty.blocks.end(), Block::Glass);
    a.generate(0, 0, dirty.blocks, dirty.biomes);
    EXPECT_EQ(dirty.blocks, generated(a, 0, 0).blocks);
}

TEST(WorldGen, ChunkColumnsFollowTheirTerrain) {
    const WorldGen g(7);
    // Counts bedrock at y = 1..3 over 5 chunks x 256 = 1280 columns; index 0 is unused because y =
    // 0 must always be bedrock.
    int bedrock_by_y[4] = {};
    int columns = 0;
    for (auto [cx, cz] : {std::pair{0, 0}, {5, -9}, {-30, 12}, {-77, -3}, {40, 40}}) {
        const ChunkBuf c = generated(g, cx, cz);
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x) {
                const Column col = g.column(cx * 16 + x, cz * 16 + z);
                const int H = col.height;
                ++columns;
                EXPECT_EQ(c.biomes[z * 16 + x], col.biome);
                EXPECT_EQ(c.at(x, 0, z), Block::Bedrock);
                for (int y = 1; y <= 3; ++y) bedrock_by_y[y] += c.at(x, y, z) == Block::Bedrock;
                // Nothing is placed above y = 120, which matches the height cap checked in
                // HeightsStayInRangeAndEveryBiomeOccurs.
                for (int y = 121; y < 128; ++y) ASSERT_EQ(c.at(x, y, z), Block::Air);
                // Every cell from just above the surface up to below sea level must be water, so
                // caves and features never replace submerged air with anything else.
                for (int y = H + 1; y < SEA_LEVEL; ++y) EXPECT_EQ(c.at(x, y, z), Block::Water) << "y " << y;
                if (H < SEA_LEVEL) {
                    // Only the sea-level cell freezes in the tundra; the water below it stays
                    // liquid.
                    const Block sea = col.biome == Biome::SnowyTundra ? Block::Ice : Block::Water;
                    EXPECT_EQ(c.at(x, SEA_LEVEL, z), sea);
                    if (col.biome == Biome::Ocean) {
                        const Block top = c.at(x, H, z);
                        EXPECT_TRUE(top == Block::Sand || top == Block::Gravel || top == Block::Clay);
                    }
                }
            }
    }
    // Random bedrock thins out upward: about 45 %, 30 % and 15 % of columns.
    EXPECT_NEAR(bedrock_by_y[1] / double(columns), 0.45, 0.06);
    EXPECT_NEAR(bedrock_by_y[2] / double(columns), 0.30, 0.06);
    EXPECT_NEAR(bedrock_by_y[3] / double(columns), 0.15, 0.05);
}

TEST(WorldGen, ShoreAndFrozenShoreColumns) {
    const WorldGen g(1);
    // Height 47 is land, but still gets one water cell at sea level; frozen in the tundra.
    struct Case {
        int x, z;
        Biome biome;
        Block sea;
    };
    // These are the two shore coordinates pinned for seed 1; the ASSERTs stop the test if the
    // pinned height or biome drifts, since the block checks would then be meaningless.
    for (const Case& k : {Case{-1224, -2048, Biome::Beach, Block::Water}, Case{-200, -512, Biome::SnowyTundra, Block::Ice}}) {
        ASSERT_EQ(g.column(k.x, k.z).height, 47);
        ASSERT_EQ(g.column(k.x, k.z).biome, k.biome);
        const Located l = generate_at(g, k.x, k.z);
        EXPECT_EQ(l.chunk.at(l.lx, 48, l.lz), k.sea);
        EXPECT_EQ(l.chunk.at(l.lx, 49, l.lz), Block::Air);
        const Block top = l.chunk.at(l.lx, 47, l.lz);
        EXPECT_EQ(top, k.biome == Biome::Beach ? Block::Sand : Block::SnowyGrass);
    }
}

TEST(WorldGen, MountainSurfaces) {
    const WorldGen g(1);
    {
        // High peaks: a single Snow Block over Stone.
        ASSERT_EQ(g.column(-512, -512).biome, Biome::Mountains);
        ASSERT_EQ(g.column(-512, -512).height, 95);
        const Located l = generate_at(g, -512, -512);
        EXPECT_EQ(l.chunk.at(l.lx, 95, l.lz), Block::SnowBlock);
        EXPECT_EQ(l.chunk.at(l.lx, 94, l.lz), Block::Stone);
        EXPECT_EQ(l.chunk.at(l.lx, 96, l.lz), Block::Air);
    }
    {
        // Steep slopes below the snow line show bare Stone.
        ASSERT_EQ(g.column(-479, -509).biome, Biome::Mountains);
        // A slope of 3 is the largest drop to any edge neighbour here; at this height and slope
        // the surface must be Stone with nothing on it.
        ASSERT_EQ(slope_at(g, -479, -509), 3);
        const int h = g.column(-479, -509).height;
        const Located l = generate_at(g, -479, -509);
        EXPECT_EQ(l.chunk.at(l.lx, h, l.lz), Block::Stone);
        EXPECT_EQ(l.chunk.at(l.lx, h + 1, l.lz), Block::Air);
    }
}

TEST(WorldGen, GrassAndDesertLayersHaveNoiseDrivenDepth) {
    const WorldGen g(1);
    // Grass sits on 3 to 5 cells of Dirt, desert sand is 3 to 7 deep; the surface noise varies both.
    bool grass_depth[8] = {}, sand_depth[8] = {};
    int columns = 0, clean = 0;
    // Chunks are chosen to contain both grass and desert columns for seed 1.
    for (auto [cx, cz] : {std::pair{-2, 0}, {0, 0}, {2, 1}, {-1, -3}, {-51, -128}, {-50, -128}}) {
        const ChunkBuf c = generated(g, cx, cz);
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x) {
                const Column col = g.column(cx * 16 + x, cz * 16 + z);
                const bool grass = col.biome == Biome::Plains || col.biome == Biome::Forest ||
                                   col.biome == Biome::BirchForest || col.biome == Biome::Taiga;
                if (!grass && col.biome != Biome::Desert) continue;
                const int H = col.height;
                const Block filler = grass ? Block::Dirt : Block::Sand;
                int d = 0;
                while (d < 8 && c.at(x, H - 1 - d, z) == filler) ++d;
                // Trees, caves and dirt veins disturb some columns; judge the undisturbed ones.
                ++columns;
                // A column is judged only when its surface block is the expected one and Stone
                // lies directly under the filler; other columns still count toward `columns`.
                if (c.at(x, H, z) != (grass ? Block::GrassBlock : Block::Sand)) continue;
                if (c.at(x, H - 1 - d, z) != Block::Stone) continue;
                ++clean;
                if (grass) {
                    EXPECT_GE(d, 3);
                    EXPECT_LE(d, 5);
                    grass_depth[std::min(d, 7)] = true;
                } else {
                    EXPECT_GE(d, 3);
                    EXPECT_LE(d, 7);
                    sand_depth[std::min(d, 7)] = true;
                }
            }
    }
    // At least three quarters of the grass and desert columns must be undisturbed, so the depth
    // rules cover the typical column.
    EXPECT_GT(clean, columns * 3 / 4);
    // At least two distinct depths must occur in each layer, which shows the surface noise really
    // changes the depth.
    EXPECT_GE(std::count(std::begin(grass_depth), std::end(grass_depth), true), 2);
    EXPECT_GE(std::count(std::begin(sand_depth), std::end(sand_depth), true), 2);
}

TEST(WorldGen, UnderglowWithoutItsGeneratorMakesOverworldTerrain) {
    WorldGen over(31), odd(31);
    // Only `dimension` differs between the two generators, and the test expects the chunk blocks
    // to be identical.
    odd.dimension = 1;
    EXPECT_EQ(generated(over, 2, -5).blocks, generated(odd, 2, -5).blocks);
}

TEST(WorldGenDeathTest, ShortBufferStopsTheProcess) {
    const WorldGen g(1);
    std::vector<Block> blocks(CHUNK_CELLS - 1);
    std::vector<Biome> biomes(CHUNK_COLUMNS);
    // The block buffer is one cell short; `generate` must end the process with a message that
    // contains "too short" instead of writing past the end.
    EXPECT_DEATH(g.generate(0, 0, blocks, biomes), "too short");
}

// ---- caves, ores, trees and plants ----

namespace {

// The 3 x 3 chunks around (cx, cz); coordinates are relative to the centre chunk's corner (-16..31).
struct Area {
    // Chunks are pushed with z in the outer loop and x in the inner loop, so index ci * 3 + cj
    // picks row ci (z) and column cj (x).
    std::vector<ChunkBuf> chunks;
    Area(const WorldGen& g, int cx, int cz) {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) chunks.push_back(generated(g, cx + dx, cz + dz));
    }
    Block at(int x, int y, int z) const {
        // Cells above or below the world read as Air, so vertical searches near the limits need no
        // bounds checks of their own.
        if (y < 0 || y > 127) return Block::Air;
        // Shifting by 16 maps -16..31 onto chunks 0..2: x = -1 gives cj = 0 and local x 15; x = 31
        // gives cj = 2 and local x 15.
        const int ci = (z + 16) / 16, cj = (x + 16) / 16;
        return chunks[static_cast<std::size_t>(ci * 3 + cj)].at(x + 16 - cj * 16, y, z + 16 - ci * 16);
    }
};

bool is_log(Block b) { return b == Block::OakLog || b == Block::BirchLog || b == Block::PineLog; }
bool is_leaf(Block b) { return b == Block::OakLeaves || b == Block::BirchLeaves || b == Block::PineNeedles; }
bool is_plant(Block b) {
    return b == Block::TallGrass || b == Block::Fern || b == Block::RedTulip || b == Block::Buttercup ||
           b == Block::Bluebell || b == Block::DeadBush;
}

// Height of the log or cactus run starting at y.
int run_height(const ChunkBuf& c, int x, int y, int z, Block b) {
    int n = 0;
    while (y + n < 128 && c.at(x, y + n, z) == b) ++n;
    return n;
}

// Nine chunks shared by the cave, ore and plant tests, chosen to cover several biomes for seed 1.
const std::pair<int, int> MIXED_CHUNKS[] = {{0, 0}, {-3, 4}, {7, -2}, {-31, -40}, {5, -40}, {-51, -128}, {38, -28}, {-76, -33}, {-16, -16}};

}  // namespace

TEST(WorldGenCaves, CavesKeepClearOfSeaAndTurnToLavaLow) {
    const WorldGen g(1);
    int cave_air = 0, lava = 0, entrances = 0;
    for (auto [cx, cz] : MIXED_CHUNKS) {
        const ChunkBuf c = generated(g, cx, cz);
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x) {
                const int wx = cx * 16 + x, wz = cz * 16 + z;
                const Column col = g.column(wx, wz);
                const int H = col.height;
                // `low` is the lowest height in the 3 x 3 neighbourhood, but it starts at 49, so
                // it stays 49 unless some neighbour is lower. The flood rule below applies only
                // then.
                int low = 49;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx) low = std::min(low, g.column(wx + dx, wz + dz).height);
                // Every Air or Lava cell at or below the surface counts as carved, because terrain
                // generation leaves these columns solid up to H.
                for (int y = 1; y <= H; ++y) {
                    const Block b = c.at(x, y, z);
                    if (b == Block::Lava) {
                        ++lava;
                        ASSERT_LT(y, 11);
                    }
                    if (b == Block::Air) {
                        ++cave_air;
                        ASSERT_GE(y, 11);
                    }
                    if (b == Block::Air || b == Block::Lava) {
                        // Never within 5 cells of a flooded neighbourhood or of a low column's surface.
                        if (low < 49) {
                            ASSERT_LT(y, low - 5) << wx << "," << wz;
                        }
                        if (H <= 49) {
                            ASSERT_LE(y, H - 6) << wx << "," << wz;
                        }
                    }
                }
                // An opened surface shows grass, not bare dirt (the desert keeps what it has).
                int top = 127;
                while (top > 0 && c.at(x, top, z) == Block::Air) --top;
                if (col.biome != Biome::Desert) {
                    EXPECT_NE(c.at(x, top, z), Block::Dirt) << wx << "," << wz;
                }
                // An entrance is a column whose top is below its terrain height but still shows
                // grass, meaning a cave opened the surface and the exposed block was turned to
                // grass.
                entrances += top < H && c.at(x, top, z) == Block::GrassBlock;
            }
    }
    EXPECT_GT(cave_air, 100);
    EXPECT_GT(lava, 0);
    EXPECT_GT(entrances, 0);
}

TEST(WorldGenOres, VeinsStayNearTheirDepths) {
    const WorldGen g(1);
    // Arrays are indexed by the Block enum value, so every value produced here must be below 69;
    // `lowest` starts above the top layer so the first sighting always lowers it.
    int count[69] = {}, highest[69] = {}, lowest[69];
    std::fill(std::begin(lowest), std::end(lowest), 128);
    for (auto [cx, cz] : MIXED_CHUNKS) {
        const ChunkBuf c = generated(g, cx, cz);
        for (int y = 0; y < 128; ++y)
            for (int i = 0; i < 256; ++i) {
                const int b = static_cast<int>(c.blocks[static_cast<std::size_t>(y * 256 + i)]);
                ++count[b];
                highest[b] = std::max(highest[b], y);
                lowest[b] = std::min(lowest[b], y);
            }
    }
    // Veins start inside their band and drift at most 0.8 cells per step.
    struct Band {
        Block ore;
        int lo, hi;
    };
    for (const Band& b : {Band{Block::CoalOre, 1, 119}, Band{Block::IronOre, 1, 70}, Band{Block::GoldOre, 1, 36},
                          Band{Block::DiamondOre, 1, 18}, Band{Block::LumenOre, 3, 44}}) {
        const int k = static_cast<int>(b.ore);
        EXPECT_GT(count[k], 0) << "block " << k;
        EXPECT_GE(lowest[k], b.lo) << "block " << k;
        EXPECT_LE(highest[k], b.hi) << "block " << k;
    }
    const auto n = [&](Block b) { return count[static_cast<int>(b)]; };
    // The expected counts fall strictly from coal to diamond across the nine chunks.
    EXPECT_GT(n(Block::CoalOre), n(Block::IronOre));
    EXPECT_GT(n(Block::IronOre), n(Block::GoldOre));
    EXPECT_GT(n(Block::GoldOre), n(Block::DiamondOre));
}

TEST(WorldGenOres, GlowshardPocketsFollowTheirChunkStream) {
    const WorldGen g(1);
    int chances = 0, pockets = 0;
    for (int cz = -3; cz < 3; ++cz)
        for (int cx = -3; cx < 3; ++cx) {
            const ChunkBuf c = generated(g, cx, cz);
            // Reproduces the chunk's own feature draw with the stream label 0x6105. A chunk with a
            // draw of 0.35 or more must contain no Glowshard at all.
            const bool chosen = unit24(xorshift64(feature_rng(g.seed, cx, cz, 0x6105))) < 0.35f;
            chances += chosen;
            int cells = 0;
            for (int y = 0; y < 128; ++y)
                for (int i = 0; i < 256; ++i)
                    if (c.blocks[static_cast<std::size_t>(y * 256 + i)] == Block::Glowshard) {
                        ++cells;
                        EXPECT_GE(y, 4);
                        EXPECT_LE(y, 19);
                    }
            // One pocket is at most 5 cells, and the cells must lie at y 4..19.
            EXPECT_LE(cells, 5);
            if (!chosen) {
                EXPECT_EQ(cells, 0) << cx << "," << cz;
            }
            pockets += cells > 0;
        }
    // Across the 36 chunks the chance count must lie between 6 and 21.
    EXPECT_GT(chances, 5);
    EXPECT_LT(chances, 22);
    // Integer division applies here: for example, 10 chances require at least 6 chunks that really
    // contain a pocket.
    EXPECT_GE(pockets, chances * 2 / 3);
}

TEST(WorldGenTrees, OakHasASingleLeafOnTop) {
    const WorldGen g(1);
    // A known oak for seed 1 at local (5, 12) with its trunk starting at y = 58.
    const ChunkBuf c = generated(g, -34, -40);
    const int x = 5, z = 12, base = 58;
    ASSERT_EQ(c.at(x, base - 1, z), Block::Dirt);  // the grass under a trunk turns to dirt
    const int trunk = run_height(c, x, base, z, Block::OakLog);
    ASSERT_GE(trunk, 4);
    ASSERT_LE(trunk, 6);
    // `top` is the first cell above the last log. The centre column holds leaves at top and top +
    // 2, and only Air at top + 3.
    const int top = base + trunk;
    EXPECT_EQ(c.at(x, top, z), Block::OakLeaves);
    EXPECT_EQ(c.at(x, top + 2, z), Block::OakLeaves);
    EXPECT_EQ(c.at(x, top + 3, z), Block::Air);
    for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        EXPECT_EQ(c.at(x + dx, top + 2, z + dz), Block::Air);
        EXPECT_EQ(c.at(x + dx, top + 1, z + dz), Block::OakLeaves);
        EXPECT_EQ(c.at(x + dx, top - 1, z + dz), Block::OakLeaves);
        EXPECT_EQ(c.at(x + 2 * dx, top - 2, z + 2 * dz), Block::OakLeaves);
        EXPECT_EQ(c.at(x + 3 * dx, top - 2, z + 3 * dz), Block::Air);
    }
    // The top + 1 layer is a plus shape, so all four diagonal cells must stay Air.
    for (auto [dx, dz] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) EXPECT_EQ(c.at(x + dx, top + 1, z + dz), Block::Air);
}

TEST(WorldGenTrees, PineNeedlesSkipTheLowTrunk) {
    const WorldGen g(1);
    // A known pine for seed 1 at local (3, 4) in a tundra column, trunk starting at y = 55.
    const ChunkBuf c = generated(g, 5, -40);
    const int x = 3, z = 4, base = 55;
    ASSERT_EQ(c.biomes[z * 16 + x], Biome::SnowyTundra);
    ASSERT_EQ(c.at(x, base - 1, z), Block::Dirt);
    const int trunk = run_height(c, x, base, z, Block::PineLog);
    ASSERT_GE(trunk, 7);
    ASSERT_LE(trunk, 11);
    const int top = base + trunk;
    EXPECT_EQ(c.at(x, top, z), Block::PineNeedles);
    EXPECT_EQ(c.at(x, top + 1, z), Block::PineNeedles);
    EXPECT_EQ(c.at(x, top + 2, z), Block::Air);
    for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        EXPECT_EQ(c.at(x + dx, top, z + dz), Block::Air);             // radius 0
        EXPECT_EQ(c.at(x + dx, top - 1, z + dz), Block::PineNeedles);  // radius 1: a plus
        EXPECT_EQ(c.at(x + 2 * dx, top - 2, z + 2 * dz), Block::PineNeedles);
        // The lowest needles sit three cells above the base; the three trunk cells below them must
        // have no leaves beside them.
        EXPECT_EQ(c.at(x + dx, base + 3, z + dz), Block::PineNeedles);
        for (int y = base; y < base + 3; ++y) EXPECT_FALSE(is_leaf(c.at(x + dx, y, z + dz))) << y;
    }
    EXPECT_EQ(c.at(x + 1, top - 1, z + 1), Block::Air);
    EXPECT_EQ(c.at(x + 2, top - 2, z + 2), Block::Air);  // radius 2 has no corners
    EXPECT_EQ(c.at(x + 1, top - 2, z + 1), Block::PineNeedles);
}

TEST(WorldGenTrees, CactusStandsOnSand) {
    const WorldGen g(1);
    // A known cactus for seed 1 at local (9, 4), standing at y = 54.
    const ChunkBuf c = generated(g, 38, -28);
    const int x = 9, z = 4, base = 54;
    EXPECT_EQ(c.at(x, base - 1, z), Block::Sand);
    const int h = run_height(c, x, base, z, Block::Cactus);
    EXPECT_GE(h, 1);
    EXPECT_LE(h, 3);
    EXPECT_EQ(c.at(x, base + h, z), Block::Air);
}

TEST(WorldGenTrees, CanopiesCrossChunkBorders) {
    const WorldGen g(1);
    // The 3 x 3 area lets leaves near the edge of the centre chunk be traced to logs in
    // neighbouring chunks.
    const Area a(g, -31, -40);  // forest
    int leaves = 0, foreign = 0;
    for (int z = 0; z < 16; ++z)
        for (int x = 0; x < 16; ++x)
            for (int y = 50; y < 121; ++y) {
                if (!is_leaf(a.at(x, y, z))) continue;
                ++leaves;
                bool own = false, any = false;
                // Searches 9 x 9 columns from 8 cells below to 3 above for a log; every leaf must
                // find one, so no leaf is orphaned.
                for (int dz = -4; dz <= 4; ++dz)
                    for (int dx = -4; dx <= 4; ++dx)
                        for (int dy = -8; dy <= 3; ++dy)
                            if (is_log(a.at(x + dx, y + dy, z + dz))) {
                                any = true;
                                const int lx = x + dx, lz = z + dz;
                                own |= lx >= 0 && lx < 16 && lz >= 0 && lz < 16;
                            }
                ASSERT_TRUE(any) << x << "," << y << "," << z;
                // A leaf counts as foreign when every log it found lies outside the centre chunk,
                // meaning a neighbour's tree drew that leaf into this chunk.
                foreign += !own;
            }
    EXPECT_GT(leaves, 100);
    EXPECT_GT(foreign, 0);
}

TEST(WorldGenPlants, PlantsSitOnTheirBiomesGround) {
    const WorldGen g(1);
    int plants = 0;
    for (auto [cx, cz] : MIXED_CHUNKS) {
        const ChunkBuf c = generated(g, cx, cz);
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x)
                for (int y = 1; y < 128; ++y) {
                    const Block p = c.at(x, y, z);
                    if (!is_plant(p)) continue;
                    ++plants;
                    const Column col = g.column(cx * 16 + x, cz * 16 + z);
                    // Plants must stand directly on the terrain surface, never on a tree, in a
                    // cave or at any other height.
                    ASSERT_EQ(y, col.height + 1);
                    const Block ground = c.at(x, y - 1, z);
                    const Biome b = col.biome;
                    if (p == Block::DeadBush) {
                        EXPECT_EQ(ground, Block::Sand);
                        EXPECT_EQ(b, Biome::Desert);
                        continue;
                    }
                    EXPECT_EQ(ground, Block::GrassBlock);
                    // Tall grass is not checked here beyond standing on a grass block.
                    if (p == Block::RedTulip || p == Block::Bluebell) {
                        EXPECT_EQ(b, Biome::Plains);
                    }
                    if (p == Block::Fern) {
                        EXPECT_TRUE(b == Biome::Forest || b == Biome::BirchForest || b == Biome::Taiga);
                    }
                    if (p == Block::Buttercup) {
                        EXPECT_TRUE(b == Biome::Plains || b == Biome::Forest || b == Biome::BirchForest);
                    }
                }
    }
    EXPECT_GT(plants, 50);
}
