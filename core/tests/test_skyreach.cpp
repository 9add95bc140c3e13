/*
 * Checks the Skyreach terrain and wind generators against a fixed seed. Chunks are generated into
 * a ChunkBuf and read by local coordinates. Generated blocks are compared with the per-cell
 * skyreach::is_solid and the per-column skyreach::surface, so all three must agree. The wind
 * checks relate streams_near, which lists stream starts, to wind_at, which gives the push at a
 * point. The last check shows that WorldGen routes dimension 2 to skyreach::generate.
 */
#include "skyreach.hpp"
#include "worldgen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qm;

namespace {

constexpr std::uint64_t SEED = 77ULL ^ 0x05C1E5EAC4000002ULL;

struct ChunkBuf {
    // Buffers start as Stone and Ocean, values generate must overwrite. A cell or column it skips
    // shows up as a wrong block or biome instead of passing by chance.
    std::vector<Block> blocks = std::vector<Block>(CHUNK_CELLS, Block::Stone);
    std::vector<Biome> biomes = std::vector<Biome>(CHUNK_COLUMNS, Biome::Ocean);

    // The layout is y-major, then z, then x. For example, (3, 1, 2) is index 256 + 32 + 3 = 291.
    Block at(int x, int y, int z) const { return blocks[static_cast<std::size_t>(y * 256 + z * 16 + x)]; }
};

ChunkBuf generated(int cx, int cz) {
    ChunkBuf c;
    skyreach::generate(SEED, cx, cz, c.blocks, c.biomes);
    return c;
}

// The four columns at (±18, ±18) hold storm pylons on plinths. Their top is a pylon, not Skymoss,
// so the per-column rules below skip them.
bool is_pylon_column(int wx, int wz) { return std::abs(wx) == 18 && std::abs(wz) == 18; }

}  // namespace

// At (0, 0) the island is solid from 44 to 70, with Skymoss only on top. surface reports 71, the
// first cell above the top block.
TEST(Skyreach, CentralIslandSpansFortyFourToSeventyAtTheOrigin) {
    const ChunkBuf c = generated(0, 0);
    for (int y = 0; y < 128; ++y) {
        const Block want = y == 70 ? Block::Skymoss : (y >= 44 && y < 70 ? Block::Cloudstone : Block::Air);
        EXPECT_EQ(c.at(0, y, 0), want) << y;
    }
    // surface gives one above the top solid block, not the block itself.
    EXPECT_EQ(skyreach::surface(SEED, 0, 0), 71);
    for (Biome b : c.biomes) EXPECT_EQ(b, Biome::Plains);
}

// Chunks near the centre, on its rim and among the outer islands.
TEST(Skyreach, TopsAreSkymossAndTheSurfaceQueryAgrees) {
    const int chunks[][2] = {{1, 1}, {-3, 2}, {6, 1}, {-7, -5}, {2, 8}};
    int outer_solid = 0;
    for (const auto& [cx, cz] : chunks) {
        const ChunkBuf c = generated(cx, cz);
        for (int z = 0; z < 16; ++z) {
            for (int x = 0; x < 16; ++x) {
                const int wx = cx * 16 + x, wz = cz * 16 + z;
                if (is_pylon_column(wx, wz)) continue;
                EXPECT_EQ(c.at(x, 0, z), Block::Air);
                EXPECT_EQ(c.at(x, 127, z), Block::Air);
                // highest is the top solid cell from 1 to 125. It stays 0 when there is none, and
                // then surface must return nothing.
                int highest = 0;
                for (int y = 1; y <= 126; ++y) {
                    const Block b = c.at(x, y, z);
                    const Block above = c.at(x, y + 1, z);
                    if (b == Block::Skymoss) {
                        EXPECT_TRUE(y == 126 || above == Block::Air) << wx << ' ' << y << ' ' << wz;
                    }
                    if (b == Block::Cloudstone) {
                        EXPECT_NE(above, Block::Air) << wx << ' ' << y << ' ' << wz;
                    }
                    if (b != Block::Air && y <= 125) highest = y;
                    // Solid cells more than 57 blocks from the origin prove the outer islands
                    // exist.
                    if (b != Block::Air && wx * wx + wz * wz > 57 * 57) ++outer_solid;
                    // Every fourth column is checked against the density itself.
                    if ((x & 3) == 0 && (z & 3) == 0) {
                        // ASSERT stops at the first disagreement with is_solid instead of
                        // reporting every cell after it.
                        ASSERT_EQ(b != Block::Air, skyreach::is_solid(SEED, wx, y, wz)) << wx << ' ' << y << ' ' << wz;
                    }
                }
                const auto s = skyreach::surface(SEED, wx, wz);
                if (highest == 0) {
                    EXPECT_FALSE(s.has_value()) << wx << ' ' << wz;
                } else {
                    EXPECT_EQ(s, highest + 1) << wx << ' ' << wz;
                }
            }
        }
    }
    EXPECT_GT(outer_solid, 0);
}

TEST(Skyreach, StormPylonsStandOnSixHighPlinths) {
    for (const auto& [wx, wz] : {std::pair{18, 18}, {-18, 18}, {18, -18}, {-18, -18}}) {
        // Shifting right by 4 floors the division, so wx -18 is chunk -2 and local x -18 + 32 =
        // 14.
        const int cx = wx >> 4, cz = wz >> 4;
        const ChunkBuf c = generated(cx, cz);
        const int x = wx - cx * 16, z = wz - cz * 16;
        const auto s = skyreach::surface(SEED, wx, wz);
        ASSERT_TRUE(s.has_value());
        const int g = *s - 1;
        // g + 8 must stay inside the 128-row chunk for the reads below.
        ASSERT_LE(g, 115);
        EXPECT_EQ(c.at(x, g, z), Block::Skymoss);
        for (int y = g + 1; y <= g + 6; ++y) EXPECT_EQ(c.at(x, y, z), Block::Cloudstone) << wx << ' ' << wz;
        EXPECT_EQ(c.at(x, g + 7, z), Block::StormPylon);
        EXPECT_EQ(c.at(x, g + 8, z), Block::Air);
    }
}

TEST(SkyreachWind, StreamsLieInTheirCellsAndNearOnesBlowOutward) {
    // Streams within 400 of the origin. Each lies in a 36-block cell, inset 6 from its edges,
    // between heights 84 and 98, with a unit horizontal direction.
    const std::vector<skyreach::Stream> all = skyreach::streams_near(SEED, 0.0f, 0.0f, 400.0f);
    int near = 0;
    for (const skyreach::Stream& s : all) {
        const int rx = static_cast<int>(std::floor(s.x / 36.0f)), rz = static_cast<int>(std::floor(s.z / 36.0f));
        EXPECT_GE(s.x, 36.0f * rx + 6.0f);
        EXPECT_LT(s.x, 36.0f * rx + 30.0f);
        EXPECT_GE(s.z, 36.0f * rz + 6.0f);
        EXPECT_LT(s.z, 36.0f * rz + 30.0f);
        EXPECT_GE(s.y, 84.0f);
        EXPECT_LT(s.y, 98.0f);
        EXPECT_NEAR(s.dir_x * s.dir_x + s.dir_z * s.dir_z, 1.0f, 1e-5f);
        const float r = std::hypot(s.x, s.z);
        if (r < 120.0f) {
            ++near;
            // Within half a radian of straight outward.
            EXPECT_GE((s.dir_x * s.x + s.dir_z * s.z) / r, std::cos(0.5f) - 1e-5f) << s.x << ' ' << s.z;
        }
    }
    EXPECT_GT(near, 10);
    // About three cells in ten hold no stream.
    const double cells = 3.14159 * 400.0 * 400.0 / (36.0 * 36.0);
    // cells is about 388 for radius 400, so the count must lie between about 233 and 310.
    EXPECT_GT(all.size(), 0.6 * cells);
    EXPECT_LT(all.size(), 0.8 * cells);

    // A smaller query finds exactly the streams of the big one within its radius, in the same order.
    const std::pair<float, float> centres[] = {{0.0f, 0.0f}, {-100.5f, 37.25f}, {71.0f, -143.0f}};
    for (const auto& [x, z] : centres) {
        for (float radius : {12.0f, 50.0f}) {
            std::vector<skyreach::Stream> want;
            for (const skyreach::Stream& s : all)
                if (std::hypot(s.x - x, s.z - z) <= radius) want.push_back(s);
            // The filter keeps the big list's order, so the small query must return the same
            // streams in the same relative order.
            EXPECT_EQ(skyreach::streams_near(SEED, x, z, radius), want) << x << ' ' << z << ' ' << radius;
        }
    }
    // A negative radius returns nothing.
    EXPECT_TRUE(skyreach::streams_near(SEED, 0.0f, 0.0f, -1.0f).empty());
}

TEST(SkyreachWind, TubePushAndUpdraft) {
    const std::vector<skyreach::Stream> all = skyreach::streams_near(SEED, 0.0f, 0.0f, 400.0f);
    // A stream with no other start close enough to interfere.
    const skyreach::Stream* lone = nullptr;
    // Takes the first stream with no other start within 40 horizontally, so no neighbouring tube
    // or updraft changes the readings.
    for (const skyreach::Stream& s : all) {
        bool alone = true;
        for (const skyreach::Stream& o : all)
            if (&o != &s && std::hypot(o.x - s.x, o.z - s.z) < 40.0f) alone = false;
        if (alone) {
            lone = &s;
            break;
        }
    }
    ASSERT_NE(lone, nullptr);
    const skyreach::Stream s = *lone;
    // t moves along (dir_x, dir_z) and side along the perpendicular (-dir_z, dir_x), both from the
    // stream's start.
    const auto at = [&](float t, float side, float dy) {
        // t along the stream, side across it.
        return skyreach::wind_at(SEED, s.x + s.dir_x * t - s.dir_z * side, s.y + dy, s.z + s.dir_z * t + s.dir_x * side);
    };
    // Inside the tube, wind_at returns exactly 14 along the stream plus 2 up. Below the start
    // column it returns 16 straight up.
    const std::array<float, 3> push{14.0f * s.dir_x, 2.0f, 14.0f * s.dir_z};
    const std::array<float, 3> up{0.0f, 16.0f, 0.0f};

    struct Case {
        float t, side, dy;
        bool pushes;
    };
    // The cases bracket each edge of the tube. Along it, the tube runs from just before -1 to just
    // under 10. Across it, the edge lies between 2.7 and 2.9. Above, it reaches 3, and below, just
    // under 4.
    const Case tube[] = {
        {5, 0, 0, true},      {-0.95f, 0, 0, true}, {-1.05f, 0, 0, false}, {9.95f, 0, 0, true},
        {10.05f, 0, 0, false}, {5, 2.7f, 0, true},  {5, -2.9f, 0, false},  {5, 0, 3.0f, true},
        {5, 0, 3.05f, false},  {5, 0, -3.9f, true}, {5, 0, -4.0f, false},
    };
    for (const Case& c : tube) {
        const auto w = at(c.t, c.side, c.dy);
        if (c.pushes) {
            EXPECT_EQ(w, push) << c.t << ' ' << c.side << ' ' << c.dy;
        } else {
            EXPECT_FALSE(w.has_value()) << c.t << ' ' << c.side << ' ' << c.dy;
        }
    }
    // Below the start column the updraft reaches any depth.
    EXPECT_EQ(at(0, 0, -4.0f), up);
    // The updraft's sideways edge lies between 1.7 and 1.9 from the start, at any depth.
    EXPECT_EQ(at(0, 1.7f, -30.0f), up);
    EXPECT_EQ(at(0, 0, -200.0f), up);
    EXPECT_FALSE(at(0, 1.9f, -30.0f).has_value());
}

TEST(Skyreach, WorldGenDispatchesByDimension) {
    // With dimension 2, WorldGen::generate must give the same blocks and biomes as
    // skyreach::generate for the same seed and chunk.
    WorldGen wg(SEED);
    wg.dimension = 2;
    ChunkBuf a;
    wg.generate(4, -3, a.blocks, a.biomes);
    const ChunkBuf b = generated(4, -3);
    EXPECT_EQ(a.blocks, b.blocks);
    EXPECT_EQ(a.biomes, b.biomes);
}
