#include "worldgen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace qm;

namespace {

struct ChunkBuf {
    std::vector<Block> blocks = std::vector<Block>(CHUNK_CELLS, Block::Air);
    std::vector<Biome> biomes = std::vector<Biome>(CHUNK_COLUMNS, Biome::Ocean);

    Block at(int x, int y, int z) const { return blocks[static_cast<std::size_t>(y * 256 + z * 16 + x)]; }
};

ChunkBuf generated(const WorldGen& g, std::int32_t cx, std::int32_t cz) {
    ChunkBuf c;
    g.generate(cx, cz, c.blocks, c.biomes);
    return c;
}

int floor_div16(int v) { return v >= 0 ? v / 16 : -((15 - v) / 16); }

// The chunk holding world column (x, z), with the column's local coordinates.
struct Located {
    ChunkBuf chunk;
    int lx, lz;
};

Located generate_at(const WorldGen& g, int x, int z) {
    const int cx = floor_div16(x), cz = floor_div16(z);
    return {generated(g, cx, cz), x - cx * 16, z - cz * 16};
}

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
    for (int z = -4096; z < 4096; z += 48)
        for (int x = -4096; x < 4096; x += 48) {
            const Column c = g.column(x, z);
            ASSERT_GE(c.height, 6);
            ASSERT_LE(c.height, 120);
            ASSERT_LE(static_cast<int>(c.biome), 8);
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
    const std::pair<int, int> chunks[] = {{0, 0}, {-1, 3}, {17, -40}, {-134217728, 134217727}};
    for (auto [cx, cz] : chunks) {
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
    std::fill(dirty.blocks.begin(), dirty.blocks.end(), Block::Glass);
    a.generate(0, 0, dirty.blocks, dirty.biomes);
    EXPECT_EQ(dirty.blocks, generated(a, 0, 0).blocks);
}

TEST(WorldGen, ChunkColumnsFollowTheirTerrain) {
    const WorldGen g(7);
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
                for (int y = 121; y < 128; ++y) ASSERT_EQ(c.at(x, y, z), Block::Air);
                for (int y = H + 1; y < SEA_LEVEL; ++y) EXPECT_EQ(c.at(x, y, z), Block::Water) << "y " << y;
                if (H < SEA_LEVEL) {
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
                ASSERT_EQ(c.at(x, H, z), grass ? Block::GrassBlock : Block::Sand);
                ASSERT_EQ(c.at(x, H - 1 - d, z), Block::Stone);
                if (grass) {
                    ASSERT_GE(d, 3);
                    ASSERT_LE(d, 5);
                    grass_depth[d] = true;
                } else {
                    ASSERT_GE(d, 3);
                    ASSERT_LE(d, 7);
                    sand_depth[d] = true;
                }
            }
    }
    EXPECT_GE(std::count(std::begin(grass_depth), std::end(grass_depth), true), 2);
    EXPECT_GE(std::count(std::begin(sand_depth), std::end(sand_depth), true), 2);
}

TEST(WorldGen, UnderglowWithoutItsGeneratorMakesOverworldTerrain) {
    WorldGen over(31), odd(31);
    odd.dimension = 1;
    EXPECT_EQ(generated(over, 2, -5).blocks, generated(odd, 2, -5).blocks);
}

TEST(WorldGenDeathTest, ShortBufferStopsTheProcess) {
    const WorldGen g(1);
    std::vector<Block> blocks(CHUNK_CELLS - 1);
    std::vector<Biome> biomes(CHUNK_COLUMNS);
    EXPECT_DEATH(g.generate(0, 0, blocks, biomes), "too short");
}
