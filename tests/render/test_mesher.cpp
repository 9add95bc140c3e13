/*
 * Drives Mesher::build over a small World of chunks and checks both the light it computes and the
 * meshes it emits. The fixture loads a 3 × 3 block of chunks, 48 × 48 columns of 128 rows, places
 * blocks by world coordinates and builds chunk (0, 0). Build needs its neighbours loaded, writes
 * light only into the chunk it builds, and returns a SectionMesh for each 16-row section it
 * meshes, each with a solid part and a water part. Cases cover light spreading and losses, dirty
 * flags, face culling, corner occlusion, special block shapes, orientation, biome tint and
 * splitting large sections into draws; emit_face is also called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mesher.hpp"
#include "world.hpp"

namespace qm {
namespace {

// Chunks -1..1 around the origin chunk (and optionally more), empty until the test puts blocks in.
class MesherTest : public ::testing::Test {
protected:
    // The 3 × 3 chunks around the origin form the 48 × 48 grid that face_light indexes, with world
    // x and z shifted by 16.
    void SetUp() override { load(-1, 1, -1, 1); }

    void load(int x0, int x1, int z0, int z1) {
        for (int cz = z0; cz <= z1; ++cz)
            for (int cx = x0; cx <= x1; ++cx) world.chunks.try_emplace({cx, cz});
    }

    // World coordinates are split into chunk and in-chunk parts, so put also works for negative x
    // and z in chunk −1.
    void put(int x, int y, int z, Block b) {
        Chunk& c = world.chunks.at({chunk_coord(x), chunk_coord(z)});
        c.blocks.set(static_cast<std::size_t>(cell_index(local_coord(x), y, local_coord(z))), b);
    }

    // Fills the box [x0, x1] × [y0, y1] × [z0, z1] (inclusive).
    void fill(int x0, int y0, int z0, int x1, int y1, int z1, Block b) {
        // Both ends are inclusive, with y as the outermost loop.
        for (int y = y0; y <= y1; ++y)
            for (int z = z0; z <= z1; ++z)
                for (int x = x0; x <= x1; ++x) put(x, y, z, b);
    }

    ChunkMeshes build(int cx = 0, int cz = 0) {
        // A failed build is recorded, then replaced by an empty ChunkMeshes so the case can go on
        // and report its own checks.
        auto r = mesher->build(world, cx, cz);
        EXPECT_TRUE(r.has_value());
        return r.value_or(ChunkMeshes{});
    }

    static const SectionMesh& section(const ChunkMeshes& m, std::uint32_t s) {
        for (const SectionMesh& sm : m.sections)
            if (sm.section == s) return sm;
        // A static empty mesh keeps the returned reference valid after a failed lookup.
        static const SectionMesh none{};
        ADD_FAILURE() << "no section " << s;
        return none;
    }

    // Each face is one quad of four vertices.
    static std::size_t faces(const MeshPart& p) { return p.vertices.size() / 4; }

    std::uint8_t sky_at(int x, int y, int z) const { return world.light_at(x, y, z).sky; }
    std::uint8_t block_at(int x, int y, int z) const { return world.light_at(x, y, z).block; }

    World world{1};
    std::unique_ptr<Mesher> mesher = std::make_unique<Mesher>();
};

TEST_F(MesherTest, MissingNeighbourBuildsNothing) {
    // Removing only the diagonal neighbour (1, 1) is enough for build to return nothing and leave
    // the chunk untouched: not lit, not meshed, all eight dirty bits set, light all zero.
    world.chunks.erase({1, 1});
    put(3, 3, 3, Block::Stone);
    EXPECT_FALSE(mesher->build(world, 0, 0).has_value());
    const Chunk& c = world.chunks.at({0, 0});
    EXPECT_FALSE(c.lit);
    EXPECT_FALSE(c.meshed);
    EXPECT_EQ(c.dirty, 0xFF);
    EXPECT_EQ(c.light, SectionCells<std::uint8_t>{0});
}

TEST_F(MesherTest, SkyColumnsThroughLayers) {
    // Each layer covers the whole 48 × 48 grid, so no light comes round the side.
    struct Case {
        Block block;
        int layers;
        std::uint8_t below;
    };
    // Sky light below the layer: water costs 2 per layer (15 → 13 → 11), leaves cost 1, ice costs
    // 1 per layer (3 layers → 12), glass costs nothing and stone blocks it.
    for (const Case c : {Case{Block::Air, 0, 15}, Case{Block::Water, 1, 13}, Case{Block::Water, 2, 11},
                         Case{Block::OakLeaves, 1, 14}, Case{Block::Ice, 3, 12}, Case{Block::Glass, 1, 15},
                         Case{Block::Stone, 1, 0}}) {
        // Each case first clears all nine chunks, since fill overwrites only what it covers.
        fill(-16, 0, -16, 31, 127, 31, Block::Air);
        if (c.layers > 0) fill(-16, 100, -16, 31, 99 + c.layers, 31, c.block);
        build();
        EXPECT_EQ(sky_at(5, 99, 5), c.below) << blocks::name(c.block) << " × " << c.layers;
        // Nothing beneath the layer lowers the light further, all the way down to y = 0.
        EXPECT_EQ(sky_at(5, 0, 5), c.below);
        EXPECT_EQ(sky_at(5, 120, 5), 15);
    }
}

TEST_F(MesherTest, SkyLightSpreadsFromAShaftAndCostsMoreInWater) {
    fill(-16, 100, -16, 31, 100, 31, Block::Stone);
    put(8, 100, 8, Block::Air);
    put(7, 50, 8, Block::Water);
    build();
    EXPECT_EQ(sky_at(8, 100, 8), 15);
    // Straight down the shaft the light stays at 15 for 50 rows; sideways it loses 1 per step, so
    // 4 steps along z leave 11.
    EXPECT_EQ(sky_at(8, 50, 8), 15);
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(sky_at(8 + k, 50, 8), 15 - k) << k;
    EXPECT_EQ(sky_at(8, 50, 8 - 4), 11);
    EXPECT_EQ(sky_at(7, 50, 8), 12);  // 15 − 1 − the water's 2
    EXPECT_EQ(sky_at(8, 101, 8), 15);
    EXPECT_EQ(sky_at(12, 101, 8), 15);
    EXPECT_EQ(sky_at(12, 100, 8), 0);  // inside the roof
}

TEST_F(MesherTest, TorchInAClosedRoomAndLanternInStone) {
    fill(0, 10, 0, 10, 20, 10, Block::Stone);
    fill(1, 11, 1, 9, 19, 9, Block::Air);
    put(5, 15, 5, Block::Torch);
    fill(12, 10, 2, 14, 12, 4, Block::Stone);
    put(13, 11, 3, Block::Lantern);
    put(13, 12, 3, Block::Air);  // its one open neighbour
    build();
    // The torch's cell has 14 and each step costs 1: (5, 12, 5) is 3 steps down, giving 11; (1,
    // 15, 5) is 4 steps away, giving 10.
    EXPECT_EQ(block_at(5, 15, 5), 14);
    EXPECT_EQ(block_at(6, 15, 5), 13);
    EXPECT_EQ(block_at(5, 12, 5), 11);
    EXPECT_EQ(block_at(1, 15, 5), 10);
    EXPECT_EQ(block_at(2, 12, 2), 5);   // 3 + 3 + 3 steps away
    EXPECT_EQ(block_at(0, 15, 5), 0);   // the wall stops it
    EXPECT_EQ(sky_at(5, 15, 5), 0);
    // The lantern's own cell holds 15; with stone on five sides, its light leaves only upward: 14,
    // then 13.
    EXPECT_EQ(block_at(13, 11, 3), 15);
    EXPECT_EQ(block_at(13, 12, 3), 14);
    EXPECT_EQ(block_at(13, 13, 3), 13);
}

TEST_F(MesherTest, LightCrossesChunkBordersButIsOnlyWrittenIntoTheBuiltChunk) {
    fill(-16, 40, -16, 31, 60, 31, Block::Stone);
    fill(-10, 50, 8, 25, 50, 8, Block::Air);  // a dark tunnel through three chunks
    put(17, 50, 8, Block::Torch);             // in chunk (1, 0)
    build();
    // The torch at x = 17 gives 14; 2 steps to x = 15 leave 12, 7 steps to x = 10 leave 7, and 13
    // steps to x = 4 leave 1.
    EXPECT_EQ(block_at(15, 50, 8), 12);
    EXPECT_EQ(block_at(10, 50, 8), 7);
    EXPECT_EQ(block_at(4, 50, 8), 1);
    EXPECT_EQ(sky_at(4, 50, 8), 0);
    const Chunk& east = world.chunks.at({1, 0});
    EXPECT_FALSE(east.lit);
    EXPECT_EQ(east.light, SectionCells<std::uint8_t>{0});
    const Chunk& own = world.chunks.at({0, 0});
    // Stored light packs sky into the high nibble and block light into the low one: 0x0C is sky 0
    // with block 12, and at y = 80, above the stone, 0xF0 is sky 15 with block 0.
    EXPECT_EQ(own.light[static_cast<std::size_t>(cell_index(15, 50, 8))], 0x0C);
    EXPECT_EQ(own.light[static_cast<std::size_t>(cell_index(15, 80, 8))], 0xF0);
}

TEST_F(MesherTest, BuildFlagsAndDirtySections) {
    put(3, 3, 3, Block::Stone);
    // Clearing dirty shows that a chunk not yet meshed is still meshed whole.
    world.chunks.at({0, 0}).dirty = 0;  // a first build meshes every section regardless
    const ChunkMeshes first = build();
    EXPECT_EQ(first.cx, 0);
    EXPECT_EQ(first.cz, 0);
    // 128 rows make eight 16-row sections, listed in order.
    ASSERT_EQ(first.sections.size(), 8u);
    for (std::uint32_t s = 0; s < 8; ++s) EXPECT_EQ(first.sections[s].section, s);
    // Empty sections are still listed, with all four lists empty.
    const SectionMesh& empty = first.sections[5];
    EXPECT_TRUE(empty.solid.vertices.empty() && empty.solid.indices.empty() && empty.water.vertices.empty() &&
                empty.water.indices.empty());
    // The stone at (3, 3, 3) lies in section 0 and shows all six faces.
    EXPECT_EQ(faces(first.sections[0].solid), 6u);
    const Chunk& c = world.chunks.at({0, 0});
    EXPECT_TRUE(c.lit);
    EXPECT_TRUE(c.meshed);
    EXPECT_EQ(c.dirty, 0);

    // Nothing dirty: no sections. A change at y = 20 (even in a neighbour) rebuilds sections 0 to 2.
    EXPECT_TRUE(build().sections.empty());
    // (−3, 20, 5) lies in chunk (−1, 0), section 1; this chunk's sections 0 to 2 come back, and
    // its dirty bits clear again.
    ASSERT_TRUE(world.set({-3, 20, 5}, Block::Stone));
    const ChunkMeshes again = build();
    ASSERT_EQ(again.sections.size(), 3u);
    EXPECT_EQ(again.sections[2].section, 2u);
    EXPECT_EQ(world.chunks.at({0, 0}).dirty, 0);
}

TEST_F(MesherTest, FaceCullingBetweenOpaqueAndSeeThroughBlocks) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::array<int, 3>, Block>> blocks;
        std::size_t faces;
    };
    // Matching see-through blocks hide the faces between them (glass, ice) but leaves do not, and
    // mixed kinds keep both faces. Stone keeps its face toward glass while glass drops its face
    // toward stone, the world's floor drops a bottom face, and the torch adds five quads.
    const Case cases[] = {
        {"lone stone", {{{8, 64, 8}, Block::Stone}}, 6},
        {"stone on the floor of the world", {{{8, 0, 8}, Block::Stone}}, 5},
        {"two glass", {{{8, 64, 8}, Block::Glass}, {{9, 64, 8}, Block::Glass}}, 10},
        {"two ice", {{{8, 64, 8}, Block::Ice}, {{8, 65, 8}, Block::Ice}}, 10},
        {"two oak leaves", {{{8, 64, 8}, Block::OakLeaves}, {{9, 64, 8}, Block::OakLeaves}}, 12},
        {"glass and ice", {{{8, 64, 8}, Block::Glass}, {{9, 64, 8}, Block::Ice}}, 12},
        {"stone and glass", {{{8, 64, 8}, Block::Stone}, {{9, 64, 8}, Block::Glass}}, 11},
        {"stone by a torch", {{{8, 64, 8}, Block::Stone}, {{9, 64, 8}, Block::Torch}}, 6 + 5},
    };
    for (const Case& c : cases) {
        fill(0, 0, 0, 15, 127, 15, Block::Air);
        for (const auto& [p, b] : c.blocks) put(p[0], p[1], p[2], b);
        // Marking the chunk unmeshed forces every section to be rebuilt in each case.
        world.chunks.at({0, 0}).meshed = false;
        const ChunkMeshes m = build();
        std::size_t total = 0;
        for (const SectionMesh& s : m.sections) total += faces(s.solid) + faces(s.water);
        EXPECT_EQ(total, c.faces) << c.what;
    }
    // A 3 × 3 × 3 stone cube shows only its outer 54 faces; a top layer at y = 127 always shows its top.
    fill(0, 0, 0, 15, 127, 15, Block::Air);
    fill(4, 20, 4, 6, 22, 6, Block::Stone);
    // This slab spans all nine chunks, so its sides are hidden against the neighbouring chunks and
    // chunk (0, 0) shows only 16 × 16 tops and 16 × 16 bottoms; the cube gives 9 faces per side ×
    // 6 sides = 54.
    fill(-16, 126, -16, 31, 127, 31, Block::Stone);
    world.chunks.at({0, 0}).meshed = false;
    const ChunkMeshes m = build();
    EXPECT_EQ(faces(section(m, 1).solid), 54u);
    EXPECT_EQ(faces(section(m, 7).solid), 256u + 256u);  // tops at 127, bottoms at 126
}

TEST_F(MesherTest, CornerLightAndOcclusion) {
    fill(-16, 10, -16, 31, 10, 31, Block::Stone);
    put(9, 11, 8, Block::Stone);
    build();
    // Grid cell of world (8, 10, 8) is (24, 10, 24); its top face looks into (8, 11, 8).
    FaceLight l = mesher->face_light(24, 10, 24, 3);
    EXPECT_EQ(l[0].ao, 3);
    EXPECT_EQ(l[1].ao, 2);
    EXPECT_EQ(l[2].ao, 2);
    EXPECT_EQ(l[3].ao, 3);
    EXPECT_EQ(l[0].sky, 255);
    EXPECT_EQ(l[0].block, 0);

    // Both side cells opaque: occlusion 0, the diagonal is not looked at.
    put(8, 11, 9, Block::Stone);
    // Setting every dirty bit makes the next build relight and remesh.
    world.chunks.at({0, 0}).dirty = 0xFF;
    build();
    l = mesher->face_light(24, 10, 24, 3);
    EXPECT_EQ(l[1].ao, 0);
    EXPECT_EQ(l[0].ao, 2);

    // The top face of a block at y = 127 under open sky.
    put(3, 127, 3, Block::Stone);
    world.chunks.at({0, 0}).dirty = 0xFF;
    build();
    // At y = 127 nothing above counts as blocking, so every corner gets full sky light and
    // occlusion 3.
    l = mesher->face_light(19, 127, 19, 3);
    for (const CornerLight& c : l) {
        EXPECT_EQ(c.sky, 255);
        EXPECT_EQ(c.ao, 3);
    }
}

TEST_F(MesherTest, OccludedCornersDarkenTheShadeBytes) {
    fill(-16, 10, -16, 31, 10, 31, Block::Stone);
    put(9, 11, 8, Block::Stone);
    const ChunkMeshes m = build();
    const MeshPart& p = section(m, 0).solid;
    // Find the top face of (8, 10, 8): four vertices at y = 11 within x, z ∈ [8, 9].
    bool found = false;
    for (std::size_t q = 0; q < p.vertices.size(); q += 4) {
        const Vertex* v = &p.vertices[q];
        // Picks the quad whose first vertex is (8, 11, 9) and whose third is (9, 11, 8).
        if (v[0].pos[1] != 11 || v[1].pos[1] != 11 || v[0].pos[0] != 8 || v[0].pos[2] != 9) continue;
        if (v[2].pos[0] != 9 || v[2].pos[2] != 8) continue;
        found = true;
        // light[2] is the shade byte: occlusion 3 keeps 255, while occlusion 2 scales by 0.83, and
        // 211.65 is truncated to 211.
        EXPECT_EQ(v[0].light[2], 255);
        EXPECT_EQ(v[1].light[2], 211);  // 1.0 × 0.83 × 255
        EXPECT_EQ(v[2].light[2], 211);
        EXPECT_EQ(v[3].light[2], 255);
    }
    EXPECT_TRUE(found);
}

TEST(EmitFace, GeometryTextureAndDiagonal) {
    MeshPart p;
    // Corners 1 and 3 have occlusion 3; corners 0 and 2 have occlusion 0.
    FaceLight l{CornerLight{255, 0, 0}, CornerLight{255, 0, 3}, CornerLight{255, 0, 0}, CornerLight{255, 0, 3}};
    mesher::emit_face(p, 2, 3, 4, 1, 17, l, {1, 2, 3, 4}, 7, 0.0f, 0.875f, {0.5f, 0, 0});
    ASSERT_EQ(p.vertices.size(), 4u);
    // The quad is split along the 1–3 diagonal, the pair with occlusion 3, instead of along 0–2.
    const std::vector<std::uint16_t> split{1, 2, 3, 1, 3, 0};
    EXPECT_EQ(p.indices, split);
    // +X face: origin (1, 0, 1), U = −Z, V = +Y, shortened to 0.875 and moved by the offset.
    EXPECT_FLOAT_EQ(p.vertices[0].pos[0], 3.5f);
    EXPECT_FLOAT_EQ(p.vertices[0].pos[2], 5.0f);
    EXPECT_FLOAT_EQ(p.vertices[1].pos[2], 4.0f);
    EXPECT_FLOAT_EQ(p.vertices[2].pos[1], 3.875f);
    const UvRect r = tile_rect(17);
    EXPECT_FLOAT_EQ(p.vertices[0].uv[1], r[3]);
    // v runs from r[3] toward r[1] by 0.875 of the rect's height, so the texture is cropped along
    // with the quad rather than stretched.
    EXPECT_FLOAT_EQ(p.vertices[2].uv[1], r[3] - 0.875f * (r[3] - r[1]));
    EXPECT_EQ(p.vertices[0].light[2], 88);  // 0.72 × 0.48 × 255
    // Occlusion 3 keeps the full factor: 0.72 × 255 = 183.6, truncated to 183. light[3] carries
    // the 7 that was passed in.
    EXPECT_EQ(p.vertices[1].light[2], 183);
    EXPECT_EQ(p.vertices[1].light[3], 7);
    EXPECT_EQ(p.vertices[3].tint, (Rgba8{1, 2, 3, 4}));

    // A lowered top face sits at y + y1; even occlusion keeps the first diagonal.
    MeshPart top;
    mesher::emit_face(top, 0, 5, 0, 3, 5, FaceLight{}, {255, 255, 255, 255}, 3, 0.0f, 0.875f);
    for (const Vertex& v : top.vertices) EXPECT_FLOAT_EQ(v.pos[1], 5.875f);
    EXPECT_EQ(top.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
}

TEST_F(MesherTest, WaterGoesIntoTheTranslucentPartOnly) {
    struct Case {
        const char* what;
        bool air_below;
        bool water_above;
        std::size_t faces;
        float top;
    };
    // Water on stone loses its bottom face and floating water shows all six. Under water, the
    // shared face is hidden: 4 sides for the lower block and 5 faces for the upper. Each top sits
    // 1/8 below the block's top.
    for (const Case c : {Case{"on stone", false, false, 5, 64.875f}, Case{"floating", true, false, 6, 64.875f},
                         Case{"under water", false, true, 4 + 5, 65.875f}}) {
        fill(0, 0, 0, 15, 127, 15, Block::Air);
        put(8, 64, 8, Block::Water);
        if (!c.air_below) put(8, 63, 8, Block::Stone);
        if (c.water_above) put(8, 65, 8, Block::Water);
        world.chunks.at({0, 0}).meshed = false;
        const ChunkMeshes m = build();
        const SectionMesh& s = section(m, 4);
        EXPECT_EQ(faces(s.water), c.faces) << c.what;
        float top = 0;
        for (const Vertex& v : s.water.vertices) {
            top = std::max(top, v.pos[1]);
            // Every water vertex carries alpha 200 and a light[3] value of 3.
            EXPECT_EQ(v.tint[3], 200);
            EXPECT_EQ(v.light[3], 3);
        }
        EXPECT_FLOAT_EQ(top, c.top) << c.what;
        EXPECT_TRUE(s.solid.vertices.empty());
    }
    // Water beside lava shows no face between them; lava is solid, full block light, glowing.
    fill(0, 0, 0, 15, 127, 15, Block::Air);
    fill(-16, 63, -16, 31, 63, 31, Block::Stone);
    put(8, 64, 8, Block::Water);
    put(9, 64, 8, Block::Lava);
    world.chunks.at({0, 0}).meshed = false;
    const ChunkMeshes m = build();
    const SectionMesh& s = section(m, 4);
    // The water drops its bottom face and its face toward the lava, leaving 4. The lava likewise
    // keeps 4, in the solid part, with full block light 255 and a light[3] value of 4.
    EXPECT_EQ(faces(s.water), 4u);
    ASSERT_EQ(faces(s.solid), 4u);
    for (const Vertex& v : s.solid.vertices) {
        EXPECT_EQ(v.light[1], 255);
        EXPECT_EQ(v.light[3], 4);
    }
}

TEST_F(MesherTest, CactusColumnInsetAndCapped) {
    put(8, 60, 8, Block::Sand);
    fill(8, 61, 8, 8, 63, 8, Block::Cactus);
    put(3, 70, 3, Block::Cactus);
    put(3, 69, 3, Block::TallGrass);
    const ChunkMeshes m = build();
    const MeshPart& p = section(m, 3).solid;
    // Sand shows all six faces (cactus is see-through); cactus: 3 × 4 sides + one top, no bottom on sand.
    EXPECT_EQ(faces(p), 6u + 12u + 1u);
    // The lowest cactus follows the sand's six faces: its −X, +X, −Z and +Z sides, each moved in by 1/16.
    const float inset[4] = {8.0f + 1.0f / 16, 9.0f - 1.0f / 16, 8.0f + 1.0f / 16, 9.0f - 1.0f / 16};
    for (int side = 0; side < 4; ++side) {
        const int axis = side < 2 ? 0 : 2;
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(p.vertices[static_cast<std::size_t>((6 + side) * 4 + k)].pos[static_cast<std::size_t>(axis)],
                            inset[side]);
    }
    // A cactus on a plant shows its bottom: 4 sides + top + bottom, plus the plant's 4 quads.
    EXPECT_EQ(faces(section(m, 4).solid), 6u + 4u);
}

TEST_F(MesherTest, FrontFaceFollowsTheFacingByte) {
    struct Case {
        Block block;
        std::optional<std::uint8_t> meta;
        int front_face;
        std::uint16_t front_tile;
        bool crowded = false;  // a world with many orientation bytes elsewhere
    };
    // Meta 4 puts a furnace's front on face 4, and no meta puts it on face 0. Meta 1 on the lit
    // furnace gives face 1, and meta 9 on a chest gives face 5. The other faces use
    // blocks::tile_for with 2.
    for (const Case c : {Case{Block::Furnace, 4, 4, 38}, Case{Block::Furnace, std::nullopt, 0, 38},
                         Case{Block::FurnaceLit, 1, 1, 39}, Case{Block::Chest, 9, 5, 42},
                         Case{Block::Furnace, 4, 4, 38, true}, Case{Block::Chest, std::nullopt, 0, 42, true}}) {
        fill(0, 0, 0, 15, 127, 15, Block::Air);
        world.meta.clear();
        // Adds 1000 orientation entries far from the block; they must not change the lookup for
        // (8, 64, 8).
        for (int i = 0; c.crowded && i < 1000; ++i) world.meta[{100 + i % 16, 1 + i / 16, 100}] = 1;
        put(8, 64, 8, c.block);
        if (c.meta) world.meta[{8, 64, 8}] = *c.meta;
        world.chunks.at({0, 0}).meshed = false;
        const ChunkMeshes m = build();
        const MeshPart& p = section(m, 4).solid;
        ASSERT_EQ(faces(p), 6u);
        for (int f = 0; f < 6; ++f) {
            const Vertex& v = p.vertices[static_cast<std::size_t>(f * 4)];
            // The tile number is rebuilt from the first vertex's uv, with the column from u × 16
            // and the row from v × 16.
            const auto tile = static_cast<std::uint16_t>(static_cast<int>(v.uv[0] * 16) + 16 * static_cast<int>(v.uv[1] * 16));
            const std::uint16_t want = f == c.front_face ? c.front_tile : blocks::tile_for(c.block, f, 2);
            EXPECT_EQ(tile, want) << "face " << f;
        }
    }
}

TEST_F(MesherTest, TorchStandsOrLeansFromItsWall) {
    struct Case {
        std::uint8_t meta;
        float foot_x, top_x, base;
    };
    // Meta 0 stands at the block centre, 8.5. Meta 2 leans: its foot moves 1.3 × 0.32 = 0.416 in
    // x, its top 0.6 × 0.32 = 0.192, and its base rises by 0.2.
    for (const Case c : {Case{0, 8.5f, 8.5f, 0.0f}, Case{2, 8.5f + 1.3f * 0.32f, 8.5f + 0.6f * 0.32f, 0.2f}}) {
        fill(0, 0, 0, 15, 127, 15, Block::Air);
        put(8, 64, 8, Block::Torch);
        world.meta[{8, 64, 8}] = c.meta;
        world.chunks.at({0, 0}).meshed = false;
        const ChunkMeshes m = build();
        const MeshPart& p = section(m, 4).solid;
        ASSERT_EQ(faces(p), 5u);
        // The first side quad runs foot + B, foot + A, top + A, top + B with A and B mirrored in x.
        const float foot = (p.vertices[0].pos[0] + p.vertices[1].pos[0]) / 2;
        const float top = (p.vertices[2].pos[0] + p.vertices[3].pos[0]) / 2;
        float low = 99;
        for (const Vertex& v : p.vertices) {
            low = std::min(low, v.pos[1]);
            // Torch vertices carry full block light 255 and a light[3] value of 5; the shade byte
            // is 220 at vertex 0 by the foot and 255 at vertex 2 by the top.
            EXPECT_EQ(v.light[1], 255);
            EXPECT_EQ(v.light[3], 5);
        }
        EXPECT_NEAR(foot, c.foot_x, 1e-4f);
        EXPECT_NEAR(top, c.top_x, 1e-4f);
        EXPECT_FLOAT_EQ(low, 64.0f + c.base);
        EXPECT_EQ(p.vertices[0].light[2], 220);
        EXPECT_EQ(p.vertices[2].light[2], 255);
    }
}

TEST_F(MesherTest, PlantsRepeatTheirOffsetInEveryChunkAndSwayAtTheTop) {
    load(-1, 2, -1, 1);
    put(5, 70, 9, Block::TallGrass);
    // (21, 70, 9) is the same in-chunk spot, (5, 9), in chunk 1.
    put(16 + 5, 70, 9, Block::TallGrass);
    const ChunkMeshes a = build(0, 0);
    const ChunkMeshes b = build(1, 0);
    const MeshPart& pa = section(a, 4).solid;
    const MeshPart& pb = section(b, 4).solid;
    ASSERT_EQ(faces(pa), 4u);
    ASSERT_EQ(pa.vertices.size(), pb.vertices.size());
    // Vertex positions match exactly, so positions are stored relative to the chunk and the
    // plant's offset depends only on its in-chunk position.
    for (std::size_t i = 0; i < pa.vertices.size(); ++i) EXPECT_EQ(pa.vertices[i].pos, pb.vertices[i].pos);
    for (std::size_t i = 0; i < pa.vertices.size(); ++i) {
        const Vertex& v = pa.vertices[i];
        // The top two vertices of each quad get a light[3] value of 2 for sway, the bottom two get
        // 0.
        EXPECT_EQ(v.light[3], i % 4 >= 2 ? 2 : 0);
        EXPECT_EQ(v.light[2], 235);
        EXPECT_EQ(v.light[0], 255);
        EXPECT_GE(v.pos[0], 5.0f);
        EXPECT_LE(v.pos[0], 6.0f);
    }
    // Both diagonals, each visible from both sides: quads 0 and 1 run the same diagonal in opposite directions.
    EXPECT_EQ(pa.vertices[0].pos, pa.vertices[5].pos);
    EXPECT_EQ(pa.vertices[1].pos, pa.vertices[4].pos);
}

TEST_F(MesherTest, BiomeTintAveragesTheNeighbourColumns) {
    for (auto& [pos, c] : world.chunks) c.biomes.fill(Biome::Plains);
    // The biome index is z × 16 + x, so this is column (15, 8) of chunk (−1, 0), world (−1, 8),
    // within the nine columns around (0, 8).
    world.chunks.at({-1, 0}).biomes[static_cast<std::size_t>(8 * 16 + 15)] = Biome::Desert;  // beside (0, 8)
    put(0, 64, 8, Block::GrassBlock);
    put(8, 64, 8, Block::OakLeaves);
    const ChunkMeshes m = build();
    const MeshPart& p = section(m, 4).solid;
    // The grass block and the leaves give six faces each.
    ASSERT_EQ(faces(p), 12u);
    // Top face of the grass block: (8 × 255 + 240) / 9 = 253, (8 × 255 + 230) / 9 = 252, (8 × 255 + 170) / 9 = 245.
    const Vertex& grass_top = p.vertices[3 * 4];
    EXPECT_EQ(grass_top.tint, (Rgba8{253, 252, 245, 255}));
    EXPECT_EQ(p.vertices[0].tint, (Rgba8{255, 255, 255, 255}));  // grass sides are not tinted
    // Vertices 24 to 47 are the leaves' six faces.
    for (std::size_t i = 24; i < 48; ++i) EXPECT_EQ(p.vertices[i].light[3], 1);  // leaves sway
}

TEST_F(MesherTest, SectionsPastSixteenBitIndicesSplitIntoDraws) {
    // Leaves show every face to each other: a full section of them is 98304 vertices.
    fill(0, 64, 0, 15, 79, 15, Block::OakLeaves);
    const ChunkMeshes m = build();
    const MeshPart& p = section(m, 4).solid;
    ASSERT_EQ(p.vertices.size(), 98304u);
    ASSERT_EQ(draw_count(p.indices.size()), 2u);
    // The second draw covers vertices 65536 onward, 32768 of them.
    const DrawRange second = draw_range(p.vertices.size(), p.indices.size(), 1);
    EXPECT_EQ(second.vertex_count, 98304u - 65536u);
    std::uint16_t highest = 0;
    for (std::size_t i = second.first_index; i < second.first_index + second.index_count; ++i)
        highest = std::max(highest, p.indices[i]);
    // Indices restart at 0 in each draw, so the largest here is 32767.
    EXPECT_EQ(highest, second.vertex_count - 1);  // relative to the draw's first vertex
}

}  // namespace
}  // namespace qm
