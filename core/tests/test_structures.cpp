/*
 * Checks structure placement, building, layouts and chest loot. Placement checks recompute where a
 * kind's site falls in its region, and check the site's conditions and the list of structures
 * touching a chunk. Build checks write a placement chunk by chunk through structures::build or
 * WorldGen::build_structures and compare results across chunk orders and rotations. Layout checks
 * read single cells by local offset, and loot checks sample structures::chest_loot against
 * LOOT_RANGES. Built and world_of tie these together: buffers start as UNTOUCHED, written cells
 * are kept by world position, and at() turns a local offset into that position.
 */
#include "structures.hpp"
#include "enchant.hpp"
#include "skyreach.hpp"
#include "worldgen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using namespace qm;

namespace {

constexpr std::uint64_t SEED = 9001;
constexpr Block UNTOUCHED = Block::Bedrock;  // no layout writes Bedrock

using Key = std::tuple<int, int, int>;

// Floor division for b > 0: negatives round down, matching the chunk a world coordinate lies in.
// For example, floor_div(-1, 16) = -((15 + 1) / 16) = -1 and floor_div(-17, 16) = -(32 / 16) = -2.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

// World cell of a local offset, turned by the placement's rotation.
Key world_of(const Placement& p, int dx, int dy, int dz) {
    // Row r is the world offset under rotation r, and each row is a quarter turn of the one
    // before. Rotation 1 maps (3, -1) to (1, 3). p.rotation must be 0 to 3, since it indexes this
    // array.
    const int turn[4][2] = {{dx, dz}, {-dz, dx}, {-dx, -dz}, {dz, -dx}};
    return {p.x + turn[p.rotation][0], p.y + dy, p.z + turn[p.rotation][1]};
}

// One placement built into every chunk its square touches, in the given chunk order.
struct Built {
    std::map<Key, Block> cells;  // only the cells written
    std::vector<ChestEntry> chests;
    std::vector<SpawnerEntry> spawners;

    // Unwritten cells read as UNTOUCHED, so a check can tell a cell left alone from one set to
    // Air.
    Block at(const Placement& p, int dx, int dy, int dz) const {
        const auto it = cells.find(world_of(p, dx, dy, dz));
        return it == cells.end() ? UNTOUCHED : it->second;
    }
};

// Lists the chunks overlapped by the square of half_extent around the origin, z outer and x inner.
// For the synthetic site x 8, z -7 and the vault's reach of 26, x covers chunks -2..2 and z covers
// -3..1.
std::vector<std::pair<int, int>> chunks_of(const Placement& p) {
    const int e = structures::info(p.kind).half_extent;
    std::vector<std::pair<int, int>> out;
    for (int cz = floor_div(p.z - e, 16); cz <= floor_div(p.z + e, 16); ++cz)
        for (int cx = floor_div(p.x - e, 16); cx <= floor_div(p.x + e, 16); ++cx) out.emplace_back(cx, cz);
    return out;
}

// One StructureLists collects across all chunks, so its chest and spawner lists are the whole
// structure's. Each chunk gets a fresh UNTOUCHED buffer, and its written cells go under world
// keys, so chunks never overwrite each other's entries.
Built build_all(const Placement& p, bool reversed = false) {
    auto order = chunks_of(p);
    if (reversed) std::reverse(order.begin(), order.end());
    Built b;
    StructureLists lists;
    for (const auto& [cx, cz] : order) {
        std::vector<Block> buf(CHUNK_CELLS, UNTOUCHED);
        structures::build(p, cx, cz, buf, lists);
        for (int y = 0; y < 128; ++y)
            for (int z = 0; z < 16; ++z)
                for (int x = 0; x < 16; ++x) {
                    const Block blk = buf[static_cast<std::size_t>(y * 256 + z * 16 + x)];
                    if (blk != UNTOUCHED) b.cells[{cx * 16 + x, y, cz * 16 + z}] = blk;
                }
    }
    b.chests = lists.chests;
    b.spawners = lists.spawners;
    return b;
}

// A site at x 8, z -7, whose square crosses chunk boundaries into negative chunk coordinates. y
// defaults to 64.
Placement synthetic(StructureKind kind, std::uint64_t seed, std::uint8_t rotation, int y = 64) {
    return Placement{seed, 8, y, -7, rotation, kind};
}

// A generator of the kind's own dimension.
WorldGen generator_for(std::uint8_t dimension) {
    WorldGen g(SEED);
    g.dimension = dimension;
    // Dimension 1 needs the Underglow generator for EmberForge floors. Without it, placement finds
    // nothing, as the forge check shows.
    if (dimension == 1) g.underglow.emplace(SEED);
    return g;
}

// The first present placement of a kind, searching regions outward from the origin.
std::optional<Placement> first_placement(const WorldGen& g, StructureKind kind) {
    // Rings of regions by Chebyshev distance 0 to 11, scanned rz outer and rx inner. The filter
    // keeps only each ring's border, so every region is tried once.
    for (int r = 0; r < 12; ++r)
        for (int rz = -r; rz <= r; ++rz)
            for (int rx = -r; rx <= r; ++rx) {
                if (std::max(std::abs(rx), std::abs(rz)) != r) continue;
                if (auto p = g.placement(kind, rx, rz)) return p;
            }
    return std::nullopt;
}

constexpr StructureKind ALL_KINDS[] = {StructureKind::Dungeon,   StructureKind::Tower,      StructureKind::Shrine,
                                       StructureKind::GaleVault, StructureKind::EmberForge, StructureKind::SkyRuin};

}  // namespace

// ---- placement ----

TEST(StructurePlacement, OriginFollowsTheRegionStream) {
    const WorldGen g = generator_for(0);
    // Negative regions check that coordinates are sign-extended before they are hashed and scaled.
    for (const auto& [rx, rz] : {std::pair{-3, 5}, {0, 0}, {7, -11}, {-20, -20}}) {
        for (StructureKind kind : {StructureKind::Dungeon, StructureKind::GaleVault}) {
            const auto& k = structures::info(kind);
            // m is the number of chunk offsets a site may take per axis. A region of 5 chunks or
            // fewer still gets 1.
            const std::uint64_t m = static_cast<std::uint64_t>(std::max(k.region, 5) - 4);
            // The final |1 makes the state odd, so it is never zero before the seven xorshift
            // draws.
            std::uint64_t s = mix64(mix64(SEED ^ static_cast<std::uint64_t>(std::int64_t{rx}) * 0x9E3779B97F4A7C15ULL ^
                                          static_cast<std::uint64_t>(std::int64_t{rz}) * 0xC2B2AE3D27D4EB4FULL ^ k.salt)) |
                              1;
            std::uint64_t r[7];
            // r[0] and r[1] pick chunk offsets and r[2] and r[3] the block within the chunk. r[4]
            // gives the rotation, r[5] the seed and r[6] the height.
            for (auto& v : r) v = s = xorshift64(s);
            // The +32 moves the site two chunks into its region. A 10-chunk region gives m = 6, so
            // the site's chunk offset is 2..7.
            const int x = (rx * k.region + static_cast<int>(r[0] % m)) * 16 + static_cast<int>(r[2] & 15) + 32;
            const int z = (rz * k.region + static_cast<int>(r[1] % m)) * 16 + static_cast<int>(r[3] & 15) + 32;
            const Column c = g.column(x, z);
            const auto p = g.placement(kind, rx, rz);
            const int min_h = kind == StructureKind::Dungeon ? 50 : 52;
            // A site exists exactly when the column height reaches 50 for Dungeon or 52 for
            // GaleVault.
            ASSERT_EQ(p.has_value(), c.height >= min_h) << rx << ' ' << rz;
            if (!p) continue;
            EXPECT_EQ(p->x, x);
            EXPECT_EQ(p->z, z);
            EXPECT_EQ(p->rotation, r[4] & 3);
            EXPECT_EQ(p->seed, r[5]);
            EXPECT_EQ(p->kind, kind);
            // Dungeon y is 12 + r6 % (min(h, 58) - 22). A height of 55 gives 12..44, and the cap
            // at 58 keeps y at most 47. GaleVault y is 10..21.
            const int y = kind == StructureKind::Dungeon
                              ? 12 + static_cast<int>(r[6] % static_cast<std::uint64_t>(std::min(c.height, 58) - 22))
                              : 10 + static_cast<int>(r[6] % 12);
            EXPECT_EQ(p->y, y);
        }
    }
}

TEST(StructurePlacement, OverworldSitesMeetTheirKindsConditions) {
    const WorldGen g = generator_for(0);
    // Sites found per kind, for the kinds cast from 0 to 3.
    int present[4] = {};
    for (int rz = -6; rz < 6; ++rz) {
        for (int rx = -6; rx < 6; ++rx) {
            for (int i = 0; i < 4; ++i) {
                const auto kind = static_cast<StructureKind>(i);
                const auto p = g.placement(kind, rx, rz);
                if (!p) continue;
                ++present[i];
                const auto& k = structures::info(kind);
                // Never in the region's first two chunks.
                const int ocx = floor_div(p->x, 16) - rx * k.region, ocz = floor_div(p->z, 16) - rz * k.region;
                EXPECT_GE(ocx, 2);
                EXPECT_LT(ocx, 2 + std::max(k.region, 5) - 4);
                EXPECT_GE(ocz, 2);
                EXPECT_LT(ocz, 2 + std::max(k.region, 5) - 4);
                // Every site leaves 20 rows above it inside the 128-row world.
                EXPECT_LE(p->y + 20, 127);
                const Column c = g.column(p->x, p->z);
                switch (kind) {
                    case StructureKind::Dungeon:
                        EXPECT_GE(c.height, 50);
                        EXPECT_GE(p->y, 12);
                        EXPECT_LE(p->y, std::min(c.height, 58) - 11);
                        break;
                    case StructureKind::Tower:
                        EXPECT_TRUE(c.biome == Biome::Plains || c.biome == Biome::Forest ||
                                    c.biome == Biome::BirchForest || c.biome == Biome::Taiga);
                        EXPECT_GE(c.height, 50);
                        // Towers need ground flat within 3 and stand one above the surface height.
                        EXPECT_TRUE(g.flat_enough(p->x, p->z, 3));
                        EXPECT_EQ(p->y, c.height + 1);
                        break;
                    case StructureKind::Shrine:
                        EXPECT_EQ(c.biome, Biome::Desert);
                        EXPECT_TRUE(g.flat_enough(p->x, p->z, 5));
                        EXPECT_EQ(p->y, c.height + 1);
                        break;
                    // The fourth kind is held to the rules the region-stream check uses for
                    // GaleVault.
                    default:
                        EXPECT_GE(c.height, 52);
                        EXPECT_GE(p->y, 10);
                        EXPECT_LE(p->y, 21);
                        break;
                }
            }
        }
    }
    EXPECT_GT(present[0], 0);
    EXPECT_GT(present[3], 0);
    // Kinds of the other dimensions never stand in the overworld's chunks.
    for (int cz = -2; cz <= 2; ++cz)
        for (int cx = -2; cx <= 2; ++cx)
            for (const Placement& p : g.structures_touching(cx, cz)) EXPECT_EQ(structures::info(p.kind).dimension, 0);
}

// flat_enough(x, z, 4) must be true exactly when each corner at ±4 differs from the centre height
// by at most 3. A centre at 60 passes with a corner at 63 and fails with a corner at 64.
TEST(StructurePlacement, FlatnessLooksAtTheFourCorners) {
    const WorldGen g = generator_for(0);
    int flat = 0, steep = 0;
    // x steps by 97 with z at x / 3, and both outcomes must occur, so neither branch goes
    // unchecked.
    for (int x = -2000; x <= 2000; x += 97) {
        const int z = x / 3;
        const int h0 = g.column(x, z).height;
        bool want = true;
        for (const auto& [ox, oz] : {std::pair{-4, -4}, {4, -4}, {-4, 4}, {4, 4}})
            want = want && std::abs(g.column(x + ox, z + oz).height - h0) <= 3;
        EXPECT_EQ(g.flat_enough(x, z, 4), want) << x << ' ' << z;
        (want ? flat : steep)++;
    }
    EXPECT_GT(flat, 0);
    EXPECT_GT(steep, 0);
}

TEST(StructurePlacement, EmberForgeStandsOnTheUnderglowFloorAndSkyRuinsAwayFromTheCentre) {
    const WorldGen under = generator_for(1);
    int forges = 0;
    for (int rz = -4; rz < 4; ++rz)
        for (int rx = -4; rx < 4; ++rx) {
            const auto p = under.placement(StructureKind::EmberForge, rx, rz);
            const auto f = under.underglow->find_floor(p ? p->x : 0, p ? p->z : 0);
            if (!p) continue;
            ++forges;
            // A forge's y is the Underglow floor under its origin, which is at most 107.
            EXPECT_EQ(p->y, f);
            EXPECT_LE(p->y, 107);
        }
    EXPECT_GT(forges, 0);
    // Without its Underglow generator there is no floor to stand on.
    WorldGen bare(SEED);
    bare.dimension = 1;
    EXPECT_FALSE(bare.placement(StructureKind::EmberForge, 0, 0).has_value());

    const WorldGen sky = generator_for(2);
    int ruins = 0, too_close = 0;
    for (int rz = -5; rz < 5; ++rz)
        for (int rx = -5; rx < 5; ++rx) {
            const auto p = sky.placement(StructureKind::SkyRuin, rx, rz);
            if (!p) continue;
            ++ruins;
            // Sky ruins keep at least 68 blocks from the origin and sit on the Skyreach surface.
            EXPECT_GE(std::hypot(static_cast<float>(p->x), static_cast<float>(p->z)), 68.0f);
            EXPECT_EQ(p->y, skyreach::surface(SEED, p->x, p->z));
        }
    EXPECT_GT(ruins, 0);
    // Region (0, 0) puts its candidate 45 to 90 blocks out: check a few seeds find one too close.
    for (std::uint64_t s = 0; s < 40; ++s) {
        WorldGen g(s);
        g.dimension = 2;
        // Recomputes region (0, 0)'s candidate. r % 2 picks one of two chunks, and with the +32, x
        // and z fall in 32..63. The distance then runs from about 45 at (32, 32) to about 89 at
        // (63, 63).
        std::uint64_t st = feature_rng(s, 0, 0, structures::info(StructureKind::SkyRuin).salt);
        std::uint64_t r[4];
        for (auto& v : r) v = st = xorshift64(st);
        const int x = (static_cast<int>(r[0] % 2)) * 16 + static_cast<int>(r[2] & 15) + 32;
        const int z = (static_cast<int>(r[1] % 2)) * 16 + static_cast<int>(r[3] & 15) + 32;
        // A candidate under 68 must give no placement. The count checks that some seed reaches
        // this case.
        if (std::hypot(static_cast<float>(x), static_cast<float>(z)) < 68.0f) {
            ++too_close;
            EXPECT_FALSE(g.placement(StructureKind::SkyRuin, 0, 0).has_value());
        }
    }
    EXPECT_GT(too_close, 0);
}

// The region search with reach and floor division must find exactly the placements whose square overlaps.
TEST(StructurePlacement, TouchingListMatchesABruteForceSearch) {
    // Per dimension, the brute-force list holds the kinds of that dimension over regions -3..2, by
    // kind then region.
    for (std::uint8_t dim : {0, 1, 2}) {
        const WorldGen g = generator_for(dim);
        std::vector<Placement> all;
        for (StructureKind kind : ALL_KINDS) {
            if (structures::info(kind).dimension != dim) continue;
            for (int rz = -3; rz <= 2; ++rz)
                for (int rx = -3; rx <= 2; ++rx)
                    if (auto p = g.placement(kind, rx, rz)) all.push_back(*p);
        }
        // Overworld chunks step by 3 along x. The other dimensions try every chunk.
        for (int cz = -9; cz <= 8; cz += 1) {
            for (int cx = -9; cx <= 8; cx += (dim == 0 ? 3 : 1)) {
                std::vector<Placement> want;
                for (const Placement& p : all) {
                    const int e = structures::info(p.kind).half_extent;
                    // Overlap includes the square's edges: a site whose x + e is the chunk's first
                    // column still counts.
                    if (p.x + e >= cx * 16 && p.x - e < cx * 16 + 16 && p.z + e >= cz * 16 && p.z - e < cz * 16 + 16)
                        want.push_back(p);
                }
                std::vector<Placement> got = g.structures_touching(cx, cz);
                // Brute force lists by kind then region; the real list is in that order too.
                EXPECT_EQ(got, want) << int{dim} << ": " << cx << ' ' << cz;
            }
        }
    }
}

// ---- building across chunks ----

TEST(StructureBuild, EveryChunkGetsTheSamePartWhateverTheOrder) {
    const WorldGen g = generator_for(0);
    const auto vault = first_placement(g, StructureKind::GaleVault);
    ASSERT_TRUE(vault.has_value());
    auto order = chunks_of(*vault);

    // run generates each chunk's terrain, then builds structures into it, keeping blocks and lists
    // per chunk.
    const auto run = [&](const std::vector<std::pair<int, int>>& chunks) {
        std::map<std::pair<int, int>, std::pair<std::vector<Block>, StructureLists>> out;
        for (const auto& [cx, cz] : chunks) {
            std::vector<Block> blocks(CHUNK_CELLS);
            std::vector<Biome> biomes(CHUNK_COLUMNS);
            g.generate(cx, cz, blocks, biomes);
            StructureLists lists = g.build_structures(cx, cz, blocks);
            out[{cx, cz}] = {std::move(blocks), std::move(lists)};
        }
        return out;
    };
    const auto forward = run(order);
    std::reverse(order.begin(), order.end());
    // Reversing and rotating by five reorders the chunks. This needs at least five, which a
    // vault's square of at least 4 chunks per axis gives.
    std::rotate(order.begin(), order.begin() + 5, order.end());
    const auto shuffled = run(order);
    ASSERT_EQ(forward.size(), shuffled.size());
    for (const auto& [pos, a] : forward) {
        const auto& b = shuffled.at(pos);
        // A chunk's blocks and lists must not depend on which chunks were built before it.
        EXPECT_EQ(a.first, b.first);
        EXPECT_EQ(a.second.chests, b.second.chests);
        EXPECT_EQ(a.second.spawners, b.second.spawners);
    }

    // Each vault chest is recorded once, by the chunk holding it, with its world-position seed.
    std::multiset<Key> vault_chests;
    for (const auto& [pos, a] : forward)
        for (const ChestEntry& c : a.second.chests) {
            // A chest appears only in the list of the chunk holding it, so building many chunks
            // never records it twice.
            EXPECT_EQ(floor_div(c.x, 16), pos.first);
            EXPECT_EQ(floor_div(c.z, 16), pos.second);
            if (c.kind != StructureKind::GaleVault) continue;
            vault_chests.insert({c.x, c.y, c.z});
            // Its loot seed is point_hash of the vault's seed, the chest's world position and 0.
            EXPECT_EQ(c.seed, point_hash(vault->seed, c.x, c.y, c.z, 0));
        }
    const std::multiset<Key> want{world_of(*vault, -1, 0, -16), world_of(*vault, 1, 0, 16),
                                  world_of(*vault, -2, 0, -25), world_of(*vault, 2, 0, -25)};
    EXPECT_EQ(vault_chests, want);
}

TEST(StructureBuild, ChunkOutsideTheLayoutGetsNothing) {
    // The vault's square reaches 26 blocks on every side, its layout only 20 on +z: nothing lands there.
    const Placement p{77, 8, 15, 8, 0, StructureKind::GaleVault};
    std::vector<Block> buf(CHUNK_CELLS, UNTOUCHED);
    StructureLists lists;
    structures::build(p, 0, 2, buf, lists);  // z 32..47, beyond dz 20
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](Block b) { return b == UNTOUCHED; }));
    // The lists stay empty too: a chunk that gets no blocks records no chest or cage.
    EXPECT_TRUE(lists.chests.empty() && lists.spawners.empty());
}

// For each kind and two seeds, rotations 1 to 3 must equal rotation 0 turned by world_of, block
// for block. Since even the randomly chosen blocks match, the random choices depend on local
// offsets, not world positions.
TEST(StructureBuild, RotationTurnsTheWholeLayoutAndItsRandomness) {
    for (StructureKind kind : ALL_KINDS) {
        for (std::uint64_t seed : {1ULL, 0xABCDEF12345ULL}) {
            const Placement p0 = synthetic(kind, seed, 0);
            const Built b0 = build_all(p0);
            for (std::uint8_t rot = 1; rot < 4; ++rot) {
                const Placement pr = synthetic(kind, seed, rot);
                const Built br = build_all(pr);
                // Equal cell counts, plus every rotation-0 cell matching, mean the rotated build
                // has no extra cells.
                ASSERT_EQ(b0.cells.size(), br.cells.size());
                // Rotation 0 leaves offsets as they are, so its cells give the local offsets directly.
                for (const auto& [cell, block] : b0.cells) {
                    const auto [dx, dy, dz] = Key{std::get<0>(cell) - p0.x, std::get<1>(cell) - p0.y, std::get<2>(cell) - p0.z};
                    ASSERT_EQ(br.at(pr, dx, dy, dz), block)
                        << static_cast<int>(kind) << " rot " << int{rot} << " at " << dx << ',' << dy << ',' << dz;
                }
                ASSERT_EQ(b0.spawners.size(), br.spawners.size());
                ASSERT_EQ(b0.chests.size(), br.chests.size());
            }
        }
    }
}

TEST(StructureLayout, DungeonRoomCageAndChests) {
    const Placement p = synthetic(StructureKind::Dungeon, 5, 1);
    const Built b = build_all(p);
    // Rotation 1 turns local (3, 0, -1) into world offset (1, 0, 3).
    ASSERT_FALSE(b.chests.empty());
    EXPECT_EQ((Key{b.chests[0].x, b.chests[0].y, b.chests[0].z}), (Key{p.x + 1, p.y, p.z + 3}));
    // The cage is at the origin and (2, 3, 2) lies inside the room. The four probes are a wall,
    // the floor, the ceiling and a corner, each Cobblestone or MossyCobblestone.
    EXPECT_EQ(b.at(p, 0, 0, 0), Block::SpawnerCage);
    EXPECT_EQ(b.at(p, 2, 3, 2), Block::Air);
    for (const auto& [dx, dy, dz] : {Key{-4, 0, 0}, {0, -1, 0}, {0, 4, 0}, {4, 3, -4}}) {
        const Block w = b.at(p, dx, dy, dz);
        EXPECT_TRUE(w == Block::Cobblestone || w == Block::MossyCobblestone) << dx << ' ' << dy << ' ' << dz;
    }

    // Down at row 1 the floor would fall on row 0, which is never written.
    const Placement low = synthetic(StructureKind::Dungeon, 5, 0, 1);
    const Built bl = build_all(low);
    for (const auto& [cell, block] : bl.cells) EXPECT_GE(std::get<1>(cell), 1);
    EXPECT_EQ(bl.at(low, 0, -1, 0), UNTOUCHED);
    EXPECT_EQ(bl.at(low, 0, 0, 0), Block::SpawnerCage);

    // About half the dungeons have a second chest and four in ten a Spider cage.
    int second = 0, spiders = 0;
    const int n = 2000;
    std::vector<Block> buf(CHUNK_CELLS);
    for (int s = 0; s < n; ++s) {
        StructureLists lists;
        // Each seed is built into chunk (0, 0), which holds the origin (8, 40, 8). buf is reused
        // uncleared, since only the lists are read.
        structures::build({static_cast<std::uint64_t>(s) * 7919, 8, 40, 8, 0, StructureKind::Dungeon}, 0, 0, buf, lists);
        ASSERT_EQ(lists.spawners.size(), 1u);
        second += lists.chests.size() == 2;
        spiders += lists.spawners[0].type == structures::SPAWN_SPIDER;
    }
    // With 2000 seeds, the sampling spread at 0.5 is about 0.011, well inside 0.04.
    EXPECT_NEAR(second / double(n), 0.5, 0.04);
    EXPECT_NEAR(spiders / double(n), 0.4, 0.04);
}

TEST(StructureLayout, TowerStairFloorAndDoorway) {
    // A seed whose tower is as tall as it gets (e = 3).
    std::uint64_t seed = 0;
    while (static_cast<int>(4.0f * unit24(point_hash(seed, 0, 0, 0, 4))) != 3) ++seed;
    // The loop above stops at the first seed where floor(4 × unit24(point_hash(seed, 0, 0, 0, 4)))
    // is 3. Rotation 1 turns the local -z side to +x.
    const Placement p = synthetic(StructureKind::Tower, seed, 1);
    const Built b = build_all(p);
    // Seven cells round the centre, skipping (0, -1). Step k sits at height k on cell k mod 7, so
    // step 7 is above step 0 at (-1, -1).
    const int stair[7][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    for (int k = 0; k <= 7; ++k) EXPECT_EQ(b.at(p, stair[k % 7][0], k, stair[k % 7][1]), Block::Cobblestone) << k;
    EXPECT_EQ(b.at(p, 0, 0, -1), Block::Air);  // never a step behind the doorway
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
            // The floor at 8 is open above the top step at (-1, -1) and at the next stair cell.
            const bool hole = (dx == -1 && dz == -1) || (dx == -1 && dz == 0);
            EXPECT_EQ(b.at(p, dx, 8, dz), hole ? Block::Air : Block::OakPlanks) << dx << ' ' << dz;
        }
    EXPECT_EQ(b.at(p, 0, 9, 0), Block::Chest);
    EXPECT_EQ(b.at(p, 1, 9, 1), Block::Torch);
    EXPECT_EQ(b.at(p, 0, 12, 0), UNTOUCHED);  // no roof
    // The doorway faces +x under rotation 1.
    EXPECT_EQ(b.cells.at({p.x + 2, p.y, p.z}), Block::Air);
    EXPECT_EQ(b.cells.at({p.x + 2, p.y + 1, p.z}), Block::Air);
    EXPECT_NE(b.cells.at({p.x - 2, p.y, p.z}), Block::Air);
    // Corners never crumble; the foundation is whole.
    for (int dy = -4; dy <= 11; ++dy) EXPECT_NE(b.at(p, 2, dy, 2), Block::Air) << dy;
}

TEST(StructureLayout, ShrineHidesItsChestsUnderGravel) {
    // Rotation 2 is a half turn. Every probe goes through at(), so all offsets are local.
    const Placement p = synthetic(StructureKind::Shrine, 3, 2);
    const Built b = build_all(p);
    // A Gravel plug at -1 covers an air shaft at -2 and -3. Below it lie chests at -5 on a
    // Sandstone floor at -6.
    EXPECT_EQ(b.at(p, 0, -1, 0), Block::Gravel);
    EXPECT_EQ(b.at(p, 0, -2, 0), Block::Air);
    EXPECT_EQ(b.at(p, 0, -3, 0), Block::Air);
    EXPECT_EQ(b.at(p, -1, -5, 0), Block::Chest);
    EXPECT_EQ(b.at(p, 1, -5, 0), Block::Chest);
    EXPECT_EQ(b.at(p, 0, -6, 0), Block::Sandstone);
    EXPECT_EQ(b.at(p, 2, -4, 0), Block::Sandstone);
    EXPECT_EQ(b.at(p, 0, 1, -4), Block::Air);  // entrance
    EXPECT_EQ(b.at(p, 2, 1, -4), Block::Sandstone);
    EXPECT_EQ(b.at(p, 2, 3, 2), Block::Bricks);
    EXPECT_EQ(b.at(p, 0, 0, 2), Block::StoneBricks);
    EXPECT_EQ(b.at(p, 0, 1, 2), Block::Torch);
    EXPECT_EQ(b.at(p, 3, 6, 3), Block::Sandstone);
    EXPECT_EQ(b.at(p, 4, 6, 0), UNTOUCHED);
    EXPECT_EQ(b.at(p, 0, 8, 0), UNTOUCHED);
}

TEST(StructureLayout, GaleVaultCagesDoorAndTreasure) {
    for (std::uint64_t seed : {2ULL, 99ULL, 12345678ULL}) {
        // Rotation is seed % 4, so the three seeds give rotations 2, 3 and 2.
        const Placement p = synthetic(StructureKind::GaleVault, seed, static_cast<std::uint8_t>(seed % 4), 15);
        const Built b = build_all(p);
        std::map<Key, std::uint8_t> cages;
        // Cages are keyed by world position. The size check below catches duplicates that the map
        // would merge.
        for (const SpawnerEntry& s : b.spawners) cages[{s.x, s.y, s.z}] = s.type;
        const std::map<Key, std::uint8_t> want{{world_of(p, -3, 0, -3), structures::SPAWN_GALE},
                                               {world_of(p, 3, 0, 3), structures::SPAWN_GALE},
                                               {world_of(p, -14, 0, 0), structures::SPAWN_ZOMBIE},
                                               {world_of(p, 14, 0, 0), structures::SPAWN_SPIDER}};
        EXPECT_EQ(cages, want);
        EXPECT_EQ(b.spawners.size(), 4u);
        for (int dy = 0; dy <= 2; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                EXPECT_EQ(b.at(p, dx, dy, -20), Block::Air);
                EXPECT_EQ(b.at(p, dx, dy, -21), Block::VaultDoor);
                EXPECT_EQ(b.at(p, dx, dy, -6), Block::Air);  // three-wide doorways on the z sides
                EXPECT_EQ(b.at(p, dx, dy, 6), Block::Air);
            }
        // One-wide doorways on the x sides.
        for (int side : {-6, 6}) {
            for (int dy = 0; dy <= 2; ++dy) EXPECT_EQ(b.at(p, side, dy, 0), Block::Air);
            EXPECT_NE(b.at(p, side, 0, 1), Block::Air);
            EXPECT_NE(b.at(p, side, 0, -1), Block::Air);
        }
        EXPECT_EQ(b.at(p, -2, 0, -25), Block::Chest);
        EXPECT_EQ(b.at(p, 2, 0, -25), Block::Chest);
        // Under the treasure, a 3x3 ring of SkyGateFrame at -1 surrounds Cloudstone at (0, -23),
        // with more Cloudstone below it.
        for (int dz = -24; dz <= -22; ++dz)
            for (int dx = -1; dx <= 1; ++dx)
                EXPECT_EQ(b.at(p, dx, -1, dz), dx == 0 && dz == -23 ? Block::Cloudstone : Block::SkyGateFrame);
        EXPECT_EQ(b.at(p, 0, -2, -23), Block::Cloudstone);
        EXPECT_EQ(b.at(p, 5, 6, -5), Block::Lantern);
        EXPECT_EQ(b.at(p, 0, 3, 18), Block::Lantern);
        // The back wall at dz -26 passes as either StoneBricks or MossyCobblestone.
        const Block wall = b.at(p, 0, 2, -26);
        EXPECT_TRUE(wall == Block::StoneBricks || wall == Block::MossyCobblestone);
        // dz 21 lies past the layout's +z end.
        EXPECT_EQ(b.at(p, 0, 0, 21), UNTOUCHED);
    }
}

TEST(StructureLayout, EmberForgeWallsTowersAndBackRoom) {
    int upper = 0, holes = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const Placement p = synthetic(StructureKind::EmberForge, seed, static_cast<std::uint8_t>(seed % 4));
        const Built b = build_all(p);
        // The corner towers are 3x3 EmberBrick columns from -6 to 11, capped by Glowshard at 12,
        // for every seed and rotation.
        for (int tx : {-8, 8})
            for (int tz : {-8, 8}) {
                for (int dy = -6; dy <= 11; ++dy)
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dx = -1; dx <= 1; ++dx) ASSERT_EQ(b.at(p, tx + dx, dy, tz + dz), Block::EmberBrick);
                EXPECT_EQ(b.at(p, tx, 12, tz), Block::Glowshard);
            }
        // The walls' row at 8 has bricks only at even offsets, so (-5, 8, -8) stays untouched.
        for (int k = -8; k <= 8; k += 2) {
            EXPECT_EQ(b.at(p, k, 8, -8), Block::EmberBrick);
            EXPECT_EQ(b.at(p, 8, 8, k), Block::EmberBrick);
        }
        EXPECT_EQ(b.at(p, -5, 8, -8), UNTOUCHED);
        for (int dy = 0; dy <= 3; ++dy) EXPECT_EQ(b.at(p, 1, dy, -8), Block::Air);  // gate
        // The gate's lintel is at height 4.
        EXPECT_EQ(b.at(p, 0, 4, -8), Block::EmberBrick);
        EXPECT_EQ(b.at(p, -1, 2, 3), Block::Air);  // inner doorway
        EXPECT_EQ(b.at(p, 2, 2, 3), Block::EmberBrick);
        EXPECT_EQ(b.at(p, 5, 4, 6), Block::EmberBrick);  // side-bay wall
        EXPECT_EQ(b.at(p, 0, 5, 5), Block::EmberBrick);  // back-room ceiling
        EXPECT_EQ(b.at(p, 6, 5, 5), Block::Air);         // side bays open above
        EXPECT_EQ(b.at(p, -5, -1, -5), Block::MagmaCrust);
        EXPECT_EQ(b.at(p, 0, -1, -5), Block::EmberBrick);
        EXPECT_EQ(b.at(p, 0, 0, 7), Block::ForgeBench);
        EXPECT_EQ(b.at(p, -3, 0, 6), Block::Chest);
        EXPECT_EQ(b.at(p, 3, 0, 6), Block::Chest);
        ASSERT_EQ(b.spawners.size(), 1u);
        EXPECT_EQ(b.spawners[0].type, structures::SPAWN_EMBER_GUARD);
        EXPECT_EQ((Key{b.spawners[0].x, b.spawners[0].y, b.spawners[0].z}), world_of(p, 0, 0, -2));
        // The upper ring, away from the towers, has lost about a third of its cells.
        for (int dy = 6; dy <= 7; ++dy)
            for (int k = -6; k <= 6; ++k)
                for (const auto& [dx, dz] : {std::pair{k, -8}, {k, 8}, {-8, k}, {8, k}}) {
                    // Rows 6 and 7 along each wall, k from -6 to 6, give 104 samples per seed and
                    // 2080 in all. About 35% of them must be Air.
                    ++upper;
                    holes += b.at(p, dx, dy, dz) == Block::Air;
                }
    }
    EXPECT_NEAR(holes / double(upper), 0.35, 0.05);
}

TEST(StructureLayout, SkyRuinPillarsAndLintels) {
    // The pillars stand 4 out on each axis.
    const int pillars[4][2] = {{-4, 0}, {4, 0}, {0, -4}, {0, 4}};
    int lintels = 0, n = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const Placement p = synthetic(StructureKind::SkyRuin, seed, static_cast<std::uint8_t>(seed % 4));
        const Built b = build_all(p);
        for (int i = 0; i < 4; ++i) {
            const auto [px, pz] = pillars[i];
            // top becomes the highest of the unbroken Cloudstone cells from y 0, and stays -1 if y
            // 0 isn't Cloudstone.
            int top = -1;
            while (b.at(p, px, top + 1, pz) == Block::Cloudstone) ++top;
            EXPECT_GE(top, 3);
            EXPECT_LE(top, 6);
            // sx and sz are the pillar's signs, so px - sx steps toward the centre. A lintel fills
            // both cells inward at the pillar's top, or neither.
            const int sx = (px > 0) - (px < 0), sz = (pz > 0) - (pz < 0);
            const bool lintel = b.at(p, px - sx, top, pz - sz) == Block::Cloudstone;
            EXPECT_EQ(b.at(p, px - 2 * sx, top, pz - 2 * sz) == Block::Cloudstone, lintel);
            if (i == 1 && lintel) {
                EXPECT_EQ(b.at(p, 3, top, 0), Block::Cloudstone);
                EXPECT_EQ(b.at(p, 2, top, 0), Block::Cloudstone);
            }
            lintels += lintel;
            ++n;
        }
        EXPECT_EQ(b.at(p, 0, 0, 0), Block::Chest);
        EXPECT_EQ(b.at(p, 1, 0, 1), Block::Glowshard);
        EXPECT_EQ(b.at(p, -2, -1, 2), Block::StoneBricks);
        ASSERT_EQ(b.chests.size(), 1u);
        EXPECT_EQ(b.chests[0].kind, StructureKind::SkyRuin);
    }
    // 800 pillar samples, about 60% of which carry a lintel.
    EXPECT_NEAR(lintels / double(n), 0.6, 0.06);
}

TEST(StructureBuild, UnderglowAndSkyreachChunksCarryTheirStructures) {
    for (const auto& [dim, kind] : {std::pair{std::uint8_t{1}, StructureKind::EmberForge},
                                   std::pair{std::uint8_t{2}, StructureKind::SkyRuin}}) {
        const WorldGen g = generator_for(dim);
        const auto p = first_placement(g, kind);
        ASSERT_TRUE(p.has_value()) << int{dim};
        const int cx = floor_div(p->x, 16), cz = floor_div(p->z, 16);
        std::vector<Block> blocks(CHUNK_CELLS);
        std::vector<Biome> biomes(CHUNK_COLUMNS);
        g.generate(cx, cz, blocks, biomes);
        const StructureLists lists = g.build_structures(cx, cz, blocks);
        // at() turns world coordinates into this chunk's index and is valid only inside it. Listed
        // chests and cages are read through it, because each lies in the chunk that records it.
        const auto at = [&](int x, int y, int z) {
            return blocks[static_cast<std::size_t>(y * 256 + (z - cz * 16) * 16 + (x - cx * 16))];
        };
        if (kind == StructureKind::SkyRuin) {
            // A ruin's chest sits at its origin, on StoneBricks.
            EXPECT_EQ(at(p->x, p->y, p->z), Block::Chest);
            EXPECT_EQ(at(p->x, p->y - 1, p->z), Block::StoneBricks);
            ASSERT_FALSE(lists.chests.empty());
        } else {
            // The cage sits two cells in front of the origin; the origin is the courtyard floor's top.
            EXPECT_EQ(at(p->x, p->y - 1, p->z), Block::EmberBrick);
            EXPECT_EQ(at(p->x, p->y, p->z), Block::Air);
        }
        for (const ChestEntry& c : lists.chests) EXPECT_EQ(at(c.x, c.y, c.z), Block::Chest);
        for (const SpawnerEntry& s : lists.spawners) EXPECT_EQ(at(s.x, s.y, s.z), Block::SpawnerCage);
    }
}

// ---- chest loot ----

namespace {

// Each kind's possible stacks: item and count range (books: level range before capping).
struct Range {
    ItemKind item;
    std::uint32_t lo, hi;
    float p;  // chance of the item, when one entry is its only source
};

// Every item a kind's chests may hold. A negative p, as on the vault's book, skips that item's
// rate check.
const std::map<StructureKind, std::vector<Range>> LOOT_RANGES{
    {StructureKind::Dungeon,
     {{items::ROTTEN_FLESH, 1, 5, 0.8f}, {items::STRING, 1, 4, 0.6f}, {items::IRON_INGOT, 1, 4, 0.6f},
      {items::GOLD_INGOT, 1, 3, 0.4f}, {items::COAL, 2, 8, 0.5f}, {items::LUMEN_SHARD, 2, 6, 0.4f},
      {items::APPLE, 1, 3, 0.3f}, {items::GOLDEN_APPLE, 1, 1, 0.08f}, {items::DIAMOND, 1, 2, 0.1f},
      {items::ENCHANTED_BOOK, 1, 2, 0.25f}}},
    {StructureKind::Tower,
     {{26, 4, 12, 0.7f}, {items::STEAK, 2, 5, 0.6f}, {items::APPLE, 1, 4, 0.5f}, {items::IRON_INGOT, 1, 3, 0.4f},
      {items::STONE_PICKAXE, 1, 1, 0.35f}, {items::IRON_SWORD, 1, 1, 0.25f}, {items::LEATHER_VEST, 1, 1, 0.2f},
      {items::BOOK, 1, 2, 0.3f}, {items::ENCHANTED_BOOK, 1, 2, 0.15f}}},
    {StructureKind::Shrine,
     {{items::GOLD_INGOT, 2, 7, 0.8f}, {items::DIAMOND, 1, 3, 0.5f}, {items::LUMEN_SHARD, 3, 9, 0.6f},
      {items::GOLDEN_APPLE, 1, 2, 0.3f}, {items::GOLD_HELM, 1, 1, 0.25f}, {items::IRON_BREASTPLATE, 1, 1, 0.2f},
      {items::ENCHANTED_BOOK, 1, 3, 0.4f}}},
    {StructureKind::GaleVault,
     {{items::GALE_ROD, 1, 3, 0.7f}, {items::WIND_CHARGE, 2, 8, 0.6f}, {items::DIAMOND, 1, 4, 0.5f},
      {items::LUMEN_SHARD, 4, 10, 0.5f}, {items::STORM_CORE, 1, 1, 0.15f}, {items::GOLDEN_APPLE, 1, 2, 0.2f},
      {items::DIAMOND_GREAVES, 1, 1, 0.15f}, {items::ENCHANTED_BOOK, 1, 5, -1.0f}}},
    {StructureKind::EmberForge,
     {{items::SUNFORGE_INGOT, 1, 2, 0.35f}, {items::GOLD_INGOT, 3, 9, 0.7f}, {53, 2, 6, 0.5f},
      {items::DIAMOND, 1, 3, 0.4f}, {items::LUMEN_SHARD, 3, 8, 0.5f}, {items::GOLDEN_APPLE, 1, 2, 0.25f},
      {items::EMBER_STRIKER, 1, 1, 0.2f}, {items::DIAMOND_BREASTPLATE, 1, 1, 0.15f},
      {items::ENCHANTED_BOOK, 1, 3, 0.35f}}},
    {StructureKind::SkyRuin,
     {{items::GALE_ROD, 1, 3, 0.5f}, {items::STORM_CORE, 1, 1, 0.12f}, {items::DRIFT_PEARL, 1, 3, 0.4f},
      {items::DIAMOND, 1, 3, 0.4f}, {items::GOLDEN_APPLE, 1, 1, 0.3f}, {items::ENCHANTED_BOOK, 1, 4, 0.55f}}},
};

}  // namespace

TEST(ChestLoot, StacksComeFromTheKindsTableAtTheirRates) {
    // With 3000 chests, the sampling spread is at most about 0.009 (at p 0.5), inside the 0.035
    // tolerance.
    const int n = 3000;
    for (const auto& [kind, ranges] : LOOT_RANGES) {
        std::map<ItemKind, int> seen;
        for (int i = 0; i < n; ++i) {
            // The 1000 × kind offset gives each kind its own seeds.
            const std::uint64_t seed = mix64(static_cast<std::uint64_t>(i) + 1000 * static_cast<std::uint64_t>(kind));
            const auto slots = structures::chest_loot(kind, seed);
            // The same kind and seed must give the same slots twice.
            ASSERT_EQ(slots, structures::chest_loot(kind, seed));
            // Kinds seen in this chest. An item filling two slots counts once toward its rate.
            std::set<ItemKind> here;
            for (const Slot& s : slots) {
                if (!s) continue;
                const auto r = std::find_if(ranges.begin(), ranges.end(), [&](const Range& r) { return r.item == s->kind; });
                ASSERT_NE(r, ranges.end()) << int(kind) << ": " << s->kind;
                EXPECT_EQ(s->damage, 0);
                EXPECT_EQ(s->work, 0);
                EXPECT_EQ(s->label, 0u);
                EXPECT_LE(s->count, items::stack_limit(s->kind));
                here.insert(s->kind);
                if (s->kind != items::ENCHANTED_BOOK) {
                    EXPECT_GE(s->count, r->lo);
                    EXPECT_LE(s->count, r->hi);
                    EXPECT_EQ(s->enchants, 0u);
                    continue;
                }
                EXPECT_EQ(s->count, 1u);
                const auto list = enchant::list(s->enchants);
                ASSERT_EQ(list.size(), 1u);
                EXPECT_GE(list[0].level, 1);
                // A book's level is at most the lower of the row's hi and the enchantment's max
                // level.
                EXPECT_LE(list[0].level, std::min<int>(r->hi, enchant::max_level(list[0].enchant)));
            }
            for (ItemKind k : here) ++seen[k];
        }
        for (const Range& r : ranges) {
            if (r.p < 0) continue;
            // The rate is the share of chests holding the item at least once.
            EXPECT_NEAR(seen[r.item] / double(n), r.p, 0.035) << int(kind) << ": " << r.item;
        }
    }
}

TEST(ChestLoot, FirstStackFollowsTheStreamExactly) {
    // The stream: s = mix64(seed) | 1, one xorshift step per draw: roll, count, then slot draws.
    for (std::uint64_t seed = 1; seed < 40; ++seed) {
        std::uint64_t s = mix64(seed) | 1;
        s = xorshift64(s);
        // The first roll is for SkyRuin's first row, Gale Rod, at 0.5. The count then draws 1..3
        // and the slot one of 27.
        const bool rod = unit24(s) < 0.5f;
        std::uint64_t count = 0, slot = 0;
        if (rod) {
            count = 1 + (s = xorshift64(s)) % 3;
            slot = (s = xorshift64(s)) % 27;
        }
        const auto slots = structures::chest_loot(StructureKind::SkyRuin, seed);
        if (rod) {
            // A rolled rod sits in exactly that slot with that count. Otherwise no slot holds a
            // rod, so no other row adds one.
            ASSERT_TRUE(slots[slot].has_value()) << seed;
            EXPECT_EQ(slots[slot]->kind, items::GALE_ROD);
            EXPECT_EQ(slots[slot]->count, count);
        } else {
            for (const Slot& sl : slots) EXPECT_FALSE(sl && sl->kind == items::GALE_ROD) << seed;
        }
    }
}

TEST(ChestLoot, BooksAreCappedAndTheVaultFavoursItsOwnEnchantments) {
    std::map<Enchant, int> vault;
    int sky_level4 = 0;
    for (std::uint64_t i = 0; i < 4000; ++i) {
        for (const Slot& s : structures::chest_loot(StructureKind::GaleVault, i))
            if (s && s->kind == items::ENCHANTED_BOOK) ++vault[enchant::list(s->enchants)[0].enchant];
        for (const Slot& s : structures::chest_loot(StructureKind::SkyRuin, i)) {
            if (!s || s->kind != items::ENCHANTED_BOOK) continue;
            const auto e = enchant::list(s->enchants)[0];
            // Sky-ruin books of GentleHand or Renewal stay at level 1, although the row allows up
            // to 4, and level 4 still occurs for others.
            if (e.enchant == Enchant::GentleHand || e.enchant == Enchant::Renewal) {
                EXPECT_EQ(e.level, 1);
            }
            sky_level4 += e.level == 4;
        }
    }
    EXPECT_GT(sky_level4, 0);
    // The special book adds Weight, Pierce, Updraft and Renewal on top of the plain book's even spread.
    for (Enchant e : {Enchant::Weight, Enchant::Pierce, Enchant::Updraft, Enchant::Renewal})
        EXPECT_GT(vault[e], 3 * vault[Enchant::KeenEdge]) << int(e);
    // KeenEdge must still appear, showing the plain book's spread is mixed in.
    EXPECT_GT(vault[Enchant::KeenEdge], 0);
    EXPECT_EQ(enchant::max_level(Enchant::Weight), 5);
    EXPECT_EQ(enchant::max_level(Enchant::Pierce), 4);
    EXPECT_EQ(enchant::max_level(Enchant::Updraft), 3);
    EXPECT_EQ(enchant::max_level(Enchant::Renewal), 1);
}

TEST(ChestLoot, ChestsOfOneStructureRollApart) {
    const Placement p = synthetic(StructureKind::Shrine, 42, 0);
    const Built b = build_all(p);
    ASSERT_EQ(b.chests.size(), 2u);
    // The two shrine chests must get distinct seeds and different loot.
    EXPECT_NE(b.chests[0].seed, b.chests[1].seed);
    EXPECT_NE(structures::chest_loot(StructureKind::Shrine, b.chests[0].seed),
              structures::chest_loot(StructureKind::Shrine, b.chests[1].seed));
}
