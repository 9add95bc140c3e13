/*
 * Checks the Underglow generator's chunk output against its own density query and against the
 * per-cell hash draws that drive it. Each test generates whole chunks into a ChunkBuf through
 * generated() and reads cells back with ChunkBuf::at. Expected random choices are recomputed with
 * draw(), which calls the same point_hash and unit24 the expectations rely on, so each check is
 * tied to one cell's draw. The last test checks that WorldGen hands dimension 1 to its underglow
 * member when one is set, and otherwise falls back to overworld terrain.
 */
#include "underglow.hpp"
#include "worldgen.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace qm;

namespace {

// This equals the seed World::new_in gives dimension 1 for base seed 12345 (see
// EachDimensionGetsItsOwnSeed), so these chunks are the ones such a world would load.
constexpr std::uint64_t SEED = 12345ULL ^ 0x0A5EE0B1A2E50001ULL;

// Biomes start as Ocean so the Desert check can only pass for columns that generate actually
// wrote.
struct ChunkBuf {
    std::vector<Block> blocks = std::vector<Block>(CHUNK_CELLS, Block::Stone);
    std::vector<Biome> biomes = std::vector<Biome>(CHUNK_COLUMNS, Biome::Ocean);

    // Layout is y-major: 256 cells per layer, 16 per z row. For example, (3, 2, 5) maps to 512 +
    // 80 + 3 = 595. There is no bounds check, so callers keep x and z in 0..15 and y in 0..127.
    Block at(int x, int y, int z) const { return blocks[static_cast<std::size_t>(y * 256 + z * 16 + x)]; }
};

// Each call builds fresh buffers, so a chunk's result cannot depend on what an earlier call left
// behind.
ChunkBuf generated(const UnderglowGen& g, int cx, int cz) {
    ChunkBuf c;
    g.generate(cx, cz, c.blocks, c.biomes);
    return c;
}

float draw(std::uint64_t seed, int x, int y, int z, std::uint64_t salt) {
    return unit24(point_hash(seed, x, y, z, salt));
}

// These are the blocks counted as rock body. Bedrock, air, lava and decorations are not.
bool rock_block(Block b) { return b == Block::Emberstone || b == Block::AshSand || b == Block::MagmaCrust; }

// The second and third chunks have negative coordinates on one axis or both, so world coordinates
// and hash inputs are exercised outside the positive quadrant.
constexpr int CHUNKS[][2] = {{0, 0}, {-1, 2}, {5, -7}};

}  // namespace

// Every cell of the rock body follows the density exactly: the per-column shortcut must not change it.
TEST(Underglow, RockFollowsTheDensityBetweenBedrockLayers) {
    const UnderglowGen g(SEED);
    for (const auto& [cx, cz] : CHUNKS) {
        const ChunkBuf c = generated(g, cx, cz);
        for (int z = 0; z < 16; ++z) {
            for (int x = 0; x < 16; ++x) {
                const int wx = cx * 16 + x, wz = cz * 16 + z;
                EXPECT_EQ(c.biomes[static_cast<std::size_t>(z * 16 + x)], Biome::Desert);
                EXPECT_EQ(c.at(x, 0, z), Block::Bedrock);
                EXPECT_EQ(c.at(x, 127, z), Block::Bedrock);
                // These layers are bedrock exactly when the cell's salt-0 draw is below 0.6. A
                // draw of 0.42 gives bedrock, and 0.71 leaves the cell to the rock rules.
                for (int y : {1, 2, 124, 125, 126}) {
                    const bool bedrock = draw(SEED, wx, y, wz, 0) < 0.6f;
                    EXPECT_EQ(c.at(x, y, z) == Block::Bedrock, bedrock) << wx << ' ' << y << ' ' << wz;
                }
                if (c.at(x, 1, z) != Block::Bedrock) { EXPECT_EQ(c.at(x, 1, z), Block::Emberstone); }
                for (int y = 123; y <= 126; ++y)
                    if (c.at(x, y, z) != Block::Bedrock) { EXPECT_EQ(c.at(x, y, z), Block::Emberstone); }
                // Layer 2 is checked again here, because a non-bedrock cell there must still
                // follow is_rock. ASSERT stops at the first mismatch instead of flooding the log.
                // Open space is lava up to y 32 and air from 33 up.
                for (int y = 2; y <= 122; ++y) {
                    const Block b = c.at(x, y, z);
                    if (b == Block::Bedrock) continue;
                    ASSERT_EQ(rock_block(b), g.is_rock(wx, y, wz)) << wx << ' ' << y << ' ' << wz;
                    if (b == Block::Lava) { EXPECT_LE(y, 32); }
                    if (b == Block::Air) { EXPECT_GE(y, 33); }
                }
            }
        }
    }
}

TEST(Underglow, FloorsAreDecoratedByHeight) {
    const UnderglowGen g(SEED);
    // The counters make sure each decoration appears somewhere in the three chunks, so none of the
    // per-block checks can pass without ever running.
    int ash = 0, magma = 0, stems = 0, deep_pairs = 0;
    for (const auto& [cx, cz] : CHUNKS) {
        const ChunkBuf c = generated(g, cx, cz);
        for (int z = 0; z < 16; ++z) {
            for (int x = 0; x < 16; ++x) {
                const int wx = cx * 16 + x, wz = cz * 16 + z;
                // The range 3..121 keeps y - 1 and y + 1 inside the body between the bedrock
                // layers.
                for (int y = 3; y <= 121; ++y) {
                    const Block b = c.at(x, y, z);
                    const Block above = c.at(x, y + 1, z);
                    // Shore floors never stay bare.
                    if (y <= 37) {
                        EXPECT_FALSE(b == Block::Emberstone && above == Block::Air) << wx << ' ' << y << ' ' << wz;
                    }
                    // Ash Sand only appears up to y 37, the same range that leaves no bare
                    // Emberstone floor.
                    if (b == Block::AshSand) {
                        ++ash;
                        EXPECT_LE(y, 37);
                        // A floor's Emberstone underneath turns to Ash Sand too.
                        if (!g.is_rock(wx, y + 1, wz) && y > 3 && c.at(x, y - 1, z) != Block::Bedrock &&
                            g.is_rock(wx, y - 1, wz)) {
                            EXPECT_EQ(c.at(x, y - 1, z), Block::AshSand) << wx << ' ' << y << ' ' << wz;
                            ++deep_pairs;
                        }
                    }
                    // Magma Crust only appears from y 38 up, and only where the density leaves the
                    // cell above open.
                    if (b == Block::MagmaCrust) {
                        ++magma;
                        EXPECT_GE(y, 38);
                        EXPECT_FALSE(g.is_rock(wx, y + 1, wz));
                    }
                    // A stem cell whose lower neighbour is not a stem is the base of a Glowcap.
                    // The base lies at least 2 cells from each chunk edge, stands on Emberstone,
                    // has 3 to 6 stem cells, and carries two Glowcap cells directly above its top.
                    if (b == Block::GlowcapStem && c.at(x, y - 1, z) != Block::GlowcapStem) {
                        ++stems;
                        EXPECT_TRUE(x >= 2 && x <= 13 && z >= 2 && z <= 13) << x << ' ' << z;
                        EXPECT_EQ(c.at(x, y - 1, z), Block::Emberstone);
                        int top = y;
                        while (c.at(x, top + 1, z) == Block::GlowcapStem) ++top;
                        EXPECT_GE(top - y + 1, 3);
                        EXPECT_LE(top - y + 1, 6);
                        EXPECT_EQ(c.at(x, top + 1, z), Block::Glowcap);
                        EXPECT_EQ(c.at(x, top + 2, z), Block::Glowcap);
                    }
                    if (b == Block::Glowshard) { EXPECT_GE(y, 34); }
                }
            }
        }
    }
    EXPECT_GT(ash, 0);
    EXPECT_GT(deep_pairs, 0);
    EXPECT_GT(magma, 0);
    EXPECT_GT(stems, 0);
}

TEST(Underglow, CinderColumnFillsTheOpenHeightLavaIncluded) {
    const UnderglowGen g(SEED);
    // Find a column that draws a Cinder Column.
    int wx = 0, wz = 0;
    bool found = false;
    // The scan stays at non-negative coordinates, so wx / 16 and wx % 16 below give the right
    // chunk and local cell. Negative values would round toward zero.
    for (int z = 0; z < 512 && !found; ++z)
        for (int x = 0; x < 512 && !found; ++x)
            if (draw(SEED, x, 0, z, 0xC0) < 0.006f) wx = x, wz = z, found = true;
    ASSERT_TRUE(found);
    const ChunkBuf c = generated(g, wx / 16, wz / 16);
    const int x = wx % 16, z = wz % 16;
    int cinders = 0;
    // In a Cinder Column no Air or Lava survives between the bedrock layers. Every density-open
    // cell up to y 32, where lava would otherwise be, becomes CinderColumn.
    for (int y = 3; y <= 121; ++y) {
        const Block b = c.at(x, y, z);
        EXPECT_NE(b, Block::Air) << y;
        EXPECT_NE(b, Block::Lava) << y;
        if (!g.is_rock(wx, y, wz) && y <= 32) { EXPECT_EQ(b, Block::CinderColumn) << y; }
        cinders += b == Block::CinderColumn;
    }
    EXPECT_GT(cinders, 0);
    EXPECT_NE(c.at(x, 122, z), Block::CinderColumn);
}

TEST(Underglow, FindFloorGivesTheLowestStandingPlace) {
    const UnderglowGen g(SEED);
    int some = 0, none = 0;
    // The steps of 19 and 23 sample a spread grid on both sides of the origin.
    for (int z = -200; z <= 200; z += 23) {
        for (int x = -200; x <= 200; x += 19) {
            const auto f = g.find_floor(x, z);
            int lowest = -1;
            // This is the reference answer: the lowest rock cell k in 33..116 with three open
            // cells above it gives a floor at k + 1. For example, rock at 40 and open cells at 41
            // to 43 give 41. The range of k is why the result must lie in 34..117.
            for (int k = 33; k <= 116 && lowest < 0; ++k) {
                if (g.is_rock(x, k, z) && !g.is_rock(x, k + 1, z) && !g.is_rock(x, k + 2, z) && !g.is_rock(x, k + 3, z))
                    lowest = k + 1;
            }
            if (lowest < 0) {
                EXPECT_FALSE(f.has_value()) << x << ' ' << z;
                ++none;
                continue;
            }
            ASSERT_TRUE(f.has_value()) << x << ' ' << z;
            EXPECT_EQ(*f, lowest);
            EXPECT_GE(*f, 34);
            EXPECT_LE(*f, 117);
            ++some;
        }
    }
    // Both outcomes must occur, so the test covers columns with a floor and columns without one.
    EXPECT_GT(some, 0);
    EXPECT_GT(none, 0);
}

TEST(Underglow, WorldGenDispatchesAndChunksAreOrderFree) {
    WorldGen wg(SEED);
    wg.dimension = 1;
    wg.underglow.emplace(SEED);
    const UnderglowGen g(SEED);

    // The dispatching WorldGen's chunk must match one made by a fresh UnderglowGen. Generating
    // other chunks in between must not change it, and a different seed must.
    ChunkBuf first;
    wg.generate(3, -2, first.blocks, first.biomes);
    for (const auto& [cx, cz] : CHUNKS) generated(g, cx, cz);
    const ChunkBuf again = generated(UnderglowGen(SEED), 3, -2);
    EXPECT_EQ(first.blocks, again.blocks);
    EXPECT_EQ(first.biomes, again.biomes);
    EXPECT_NE(first.blocks, generated(UnderglowGen(SEED + 1), 3, -2).blocks);

    // Without its Underglow generator, a dimension-1 generator makes overworld terrain.
    WorldGen bare(SEED);
    bare.dimension = 1;
    WorldGen over(SEED);
    ChunkBuf a, b;
    bare.generate(3, -2, a.blocks, a.biomes);
    over.generate(3, -2, b.blocks, b.biomes);
    EXPECT_EQ(a.blocks, b.blocks);
}
