#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "atlas.hpp"
#include "mesher.hpp"
#include "render.hpp"
#include "world.hpp"

namespace qm {
namespace {

constexpr FaceLinks SOLID{};

// A row of sections along +x at height 4, the camera in the first looking down the row.
struct Row {
    SectionLinks links;
    Cam cam;
    std::int32_t length = 0;
    Row(std::initializer_list<FaceLinks> row) : length(std::int32_t(row.size())) {
        std::int32_t cx = 0;
        for (const FaceLinks& l : row) links[{cx++, 0, 4}] = l;
        cam.pos = {8, 72, 8};
        cam.dir = {1, 0, 0};
        cam.aspect = 1.5f;
        cam.far = 200;
    }
    // Reached, and trusted when `trust` is given; chunks in `stale` have meshes older than their blocks.
    std::vector<bool> reached(std::span<const ChunkPos> stale = {}, std::vector<bool>* trust = nullptr) {
        SightWalk walk;
        const LinkList list(links.begin(), links.end());
        walk.run(list, stale, cam, cam.view_proj());
        std::vector<bool> r;
        for (std::int32_t cx = 0; cx < length; ++cx) {
            r.push_back(walk.reached({cx, 0, 4}));
            if (trust) trust->push_back(walk.trusted({cx, 0, 4}));
        }
        return r;
    }
};

TEST(SightWalk, StopsAtTheFirstWallButDrawsIt) {
    // Sections above and below the row are unmeshed (open), yet the walk never turns back towards
    // the eye, so it cannot go round a wall through them.
    EXPECT_EQ(Row({ALL_LINKED, ALL_LINKED, ALL_LINKED}).reached(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Row({ALL_LINKED, SOLID, ALL_LINKED}).reached(), (std::vector<bool>{true, true, false}));
    // A section whose sides see each other only through its top does not pass sight along the row.
    FaceLinks bend = SOLID;
    bend[0] = bend[3] = 1 << 0 | 1 << 3;
    EXPECT_EQ(Row({ALL_LINKED, bend, ALL_LINKED}).reached(), (std::vector<bool>{true, true, false}));
    FaceLinks tunnel = SOLID;
    tunnel[0] = tunnel[1] = 1 << 0 | 1 << 1;
    EXPECT_EQ(Row({ALL_LINKED, tunnel, ALL_LINKED}).reached(), (std::vector<bool>{true, true, true}));

    // Sections behind the camera or outside the view are not reached; the camera's own always is.
    Row back({ALL_LINKED, ALL_LINKED, ALL_LINKED});
    back.cam.pos.x = 24;
    EXPECT_EQ(back.reached(), (std::vector<bool>{false, true, true}));
    // Outside the meshed area nothing is left out.
    Row away({SOLID, SOLID, SOLID});
    away.cam.pos.x = -100;
    EXPECT_EQ(away.reached(), (std::vector<bool>{true, true, true}));
}

TEST(SightWalk, PastAChunkNotMeshedOrMeshedBeforeAnEditEverythingIsOpenAndNothingTrusted) {
    // Such a chunk may show a line of sight into rock whose faces nobody drew.
    std::vector<bool> trust;
    EXPECT_EQ(Row({ALL_LINKED, ALL_LINKED, SOLID, SOLID}).reached({}, &trust), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(trust, (std::vector<bool>{true, true, true, true}));
    trust.clear();
    const ChunkPos stale[] = {{1, 0}};
    EXPECT_EQ(Row({ALL_LINKED, ALL_LINKED, SOLID, SOLID}).reached(stale, &trust), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(trust, (std::vector<bool>{true, false, false, false}));
    trust.clear();
    Row gap({ALL_LINKED, ALL_LINKED, SOLID, SOLID});
    gap.links.erase({1, 0, 4});
    EXPECT_EQ(gap.reached({}, &trust), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(trust, (std::vector<bool>{true, false, false, false}));
}

TEST(HiddenCulling, IsOffWhileTheNearPlaneCanCutIntoAnOpaqueBlock) {
    World world{1};
    world.chunks.try_emplace({0, 0});
    world.chunks.at({0, 0}).blocks.set(std::size_t(cell_index(5, 70, 5)), Block::Stone);
    world.chunks.at({0, 0}).blocks.set(std::size_t(cell_index(9, 70, 5)), Block::Glass);
    Cam cam;
    cam.near = 0.05f;
    cam.aspect = 16.0f / 9;
    struct Case {
        glm::vec3 eye;
        bool may;
    };
    const Case cases[] = {
        {{4.98f, 70.5f, 5.5f}, false},  // 0.02 from the stone
        {{4.5f, 70.5f, 5.5f}, true},
        {{5.5f, 70.5f, 5.5f}, false},   // inside it
        {{8.99f, 70.5f, 5.5f}, true},   // glass hides nothing
        {{5.5f, 71.04f, 5.5f}, false},  // just above it
        {{5.5f, 71.2f, 5.5f}, true},
    };
    for (const Case& c : cases) {
        cam.pos = c.eye;
        EXPECT_EQ(render::may_cull_hidden(world, cam), c.may) << c.eye.x << "," << c.eye.y;
    }
}

TEST(SightWalk, MeshedSectionsLinkTheFacesTheirOpenCellsTouch) {
    World world{1};
    for (int cz = -1; cz <= 1; ++cz)
        for (int cx = -1; cx <= 1; ++cx) world.chunks.try_emplace({cx, cz});
    auto put = [&](int x, int y, int z, Block b) {
        world.chunks.at({0, 0}).blocks.set(std::size_t(cell_index(x, y, z)), b);
    };
    // Section 0: solid stone. Section 1: stone with a tunnel along x. Section 2: a glass wall across
    // x (see-through). Section 3: a stone wall across x. The rest air.
    for (int y = 0; y < 32; ++y)
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x) put(x, y, z, y >= 20 && y <= 22 && z == 5 ? Block::Air : Block::Stone);
    for (int y = 32; y < 64; ++y)
        for (int z = 0; z < 16; ++z) put(7, y, z, y < 48 ? Block::Glass : Block::Stone);
    Mesher mesher;
    const auto built = mesher.build(world, 0, 0);
    ASSERT_TRUE(built);
    auto links = [&](std::uint32_t s) { return built->sections[s].links; };
    EXPECT_EQ(links(0), SOLID);
    FaceLinks tunnel = SOLID;
    tunnel[0] = tunnel[1] = 1 << 0 | 1 << 1;
    EXPECT_EQ(links(1), tunnel);
    EXPECT_EQ(links(2), ALL_LINKED);
    const FaceLinks wall = links(3);
    EXPECT_EQ(wall[0] >> 1 & 1, 0);  // −X does not see +X
    EXPECT_EQ(wall[2] >> 3 & 1, 1);  // −Y still sees +Y on either side of the wall
    EXPECT_EQ(wall[0] >> 4 & 1, 1);
    EXPECT_EQ(links(7), ALL_LINKED);
}

TEST(FacingGroups, QuadsKnowTheirFacingAndOnlyTurnedAwayGroupsAreLeftOut) {
    MeshPart part;
    for (int f = 0; f < 6; ++f) mesher::emit_face(part, 2, 70, 3, f, 1, FaceLight{}, {255, 255, 255, 255}, 0);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(render::facing(&part.vertices[std::size_t(4 * f)]), f);
    auto at = [](float x, float y, float z) { return Vertex{{x, y, z}, {0, 0}, {}, {}}; };
    const Vertex slanted[4] = {at(0, 0, 0), at(1, 0, 1), at(1, 1, 1), at(0, 1, 0)};  // a crossed plant
    EXPECT_EQ(render::facing(slanted), 6);

    constexpr auto bit = [](int f) { return std::uint8_t(1 << f); };
    struct Case {
        std::array<float, 3> lo;  // section corner relative to the camera
        std::uint8_t front;
    };
    const Case cases[] = {
        {{-8, -8, -8}, 0x7F},                                     // the camera's own section
        {{10, -40, 10}, bit(0) | bit(3) | bit(4) | bit(6)},      // ahead in x and z, below
        {{-30, 5, -30}, bit(1) | bit(2) | bit(5) | bit(6)},      // behind in x and z, above
        {{-16.1f, -8, -8}, 0x7F},                                 // within the margin of swaying leaves
        {{-16.3f, -8, -8}, 0x7F & ~bit(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(render::front_facings(c.lo), c.front) << c.lo[0] << "," << c.lo[1];
}

// The first block tile the alpha cut never touches and the first it does.
std::uint16_t first_tile(bool solid) {
    std::uint16_t t = 0;
    while (atlas::solid_tile(t) != solid) ++t;
    return t;
}

TEST(QuadGroups, EachOpaqueQuadGoesToTheLeastProgramThatDrawsItsPixels) {
    const std::uint16_t solid = first_tile(true), cut = first_tile(false);
    ASSERT_LT(cut, atlas::FIRST_ITEM_TILE);
    struct Case {
        std::uint16_t tile;
        ShaderFlag flag;
        QuadProgram want;
    };
    const Case cases[] = {
        {solid, ShaderFlag::Plain, QuadProgram::Plain},          {solid, ShaderFlag::FullLight, QuadProgram::Plain},
        {cut, ShaderFlag::Plain, QuadProgram::CutOut},           {solid, ShaderFlag::LeafSway, QuadProgram::CutOut},
        {solid, ShaderFlag::PlantSway, QuadProgram::CutOut},     {solid, ShaderFlag::Glow, QuadProgram::Full},
        {cut, ShaderFlag::WaterSurface, QuadProgram::Full},
    };
    for (const Case& c : cases) {
        MeshPart part;
        const Rgba8 tint{255, 255, 255, std::uint8_t(c.flag == ShaderFlag::WaterSurface ? WATER_ALPHA : 255)};
        mesher::emit_face(part, 1, 70, 3, 3, c.tile, FaceLight{}, tint, std::uint8_t(c.flag));
        EXPECT_EQ(render::quad_program(part.vertices.data()), c.want) << c.tile << " " << int(c.flag);
    }
}

TEST(QuadGroups, PackingGroupsOpaqueQuadsStablyKeepsWaterInOrderAndEveryTriangle) {
    ChunkMeshes meshes;
    SectionMesh& mesh = meshes.sections.emplace_back();
    mesh.section = 4;
    const Rgba8 white{255, 255, 255, 255};
    const std::uint16_t solid = first_tile(true), cut = first_tile(false);
    // Facings, tiles and flags mixed so that every program gets quads of several facings.
    int k = 0;
    for (int f : {5, 3, 0, 3, 1, 4, 2, 5, 3, 0, 3, 2}) {
        const ShaderFlag flag = k % 5 == 4 ? ShaderFlag::Glow : k % 3 == 1 ? ShaderFlag::LeafSway : ShaderFlag::Plain;
        mesher::emit_face(mesh.solid, float(f), 70, 3, f, k % 4 == 3 ? cut : solid, FaceLight{}, white,
                          std::uint8_t(flag));
        ++k;
    }
    auto at = [](float x, float y, float z) { return Vertex{{x, y, z}, {0, 0}, {0, 0, 255, 0}, {9, 9, 9, 255}}; };
    const Vertex slanted[4] = {at(0, 64, 0), at(1, 64, 1), at(1, 65, 1), at(0, 65, 0)};
    push_quad(mesh.solid.vertices, mesh.solid.indices, slanted, true);
    mesher::emit_face(mesh.water, 1, 75, 1, 3, 9, FaceLight{}, white, 0);
    mesher::emit_face(mesh.water, 1, 75, 1, 0, 9, FaceLight{}, white, 0);
    const SectionMesh before = mesh;

    std::vector<std::uint32_t> scratch;
    const PackedChunk packed = render::pack(std::move(meshes), scratch);
    ASSERT_EQ(packed.sections.size(), 1u);
    const PackedSection& out = packed.sections[0];

    // Every packed quad, read through the one quad index pattern, gives the triangles the mesher's own
    // indices gave: the same corners in the same order, also for the quad split the other way.
    auto same_triangles = [](const PackedVertex* quad, const MeshPart& made, std::size_t q) {
        for (std::size_t i = 0; i < 6; ++i) {
            const PackedVertex want = render::pack(made.vertices[made.indices[6 * q + i]], 4);
            if (std::memcmp(&quad[QUAD_PATTERN[i]], &want, sizeof want) != 0) return false;
        }
        return true;
    };
    // Expected: by program, then by facing in FACING_ORDER, the quads of a group in the order they were made.
    std::array<std::uint16_t, QUAD_GROUPS + 1> start{};
    std::array<int, QUAD_PROGRAMS> per_program{};
    std::size_t to = 0;
    ASSERT_EQ(out.solid.vertices.size(), before.solid.vertices.size());
    for (std::size_t g = 0; g < QUAD_GROUPS; ++g) {
        for (std::size_t q = 0; q < before.solid.vertices.size() / 4; ++q) {
            const Vertex* quad = &before.solid.vertices[4 * q];
            if (std::size_t(render::quad_program(quad)) != g / FACING_GROUPS ||
                render::facing(quad) != render::FACING_ORDER[g % FACING_GROUPS])
                continue;
            EXPECT_TRUE(same_triangles(&out.solid.vertices[4 * to], before.solid, q)) << q;
            ++per_program[g / FACING_GROUPS];
            ++to;
        }
        start[g + 1] = std::uint16_t(to);
    }
    EXPECT_EQ(to, before.solid.vertices.size() / 4);
    for (int n : per_program) EXPECT_GE(n, 2);
    EXPECT_EQ(out.group_start, start);
    ASSERT_EQ(out.water.vertices.size(), before.water.vertices.size());
    for (std::size_t q = 0; q < before.water.vertices.size() / 4; ++q)
        EXPECT_TRUE(same_triangles(&out.water.vertices[4 * q], before.water, q)) << q;
}

TEST(PackedVertex, KeepsTerrainPositionsAndTextureCoordinates) {
    struct Case {
        std::array<float, 3> pos;
        std::array<float, 2> uv;
        std::uint32_t section;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0.0004f, 0.0004f}, 0},
        {{16, 128, 16}, {0.9996f, 0.9996f}, 7},             // the top of the highest block
        {{3.5f, 16 * 5 + 15.875f, 9.0625f}, {0.5f, 0.25f}, 5},  // a water surface and a cactus side
        {{7.916f, 16 * 2 + 16.0125f, 0.084f}, {0.3f, 0.7f}, 2},  // a torch top sticks out of its section
        {{12.13f, 50, 4.97f}, {0.1234567f, 0.7654321f}, 3},      // a plant's hashed offset
    };
    for (const Case& c : cases) {
        const Vertex v{c.pos, c.uv, {17, 34, 255, 0}, {1, 2, 3, 255}};
        const PackedVertex p = render::pack(v, c.section);
        const float pos[3] = {p.pos[0] / 2048.0f, p.pos[1] / 2048.0f + float(c.section * 16), p.pos[2] / 2048.0f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pos[i], c.pos[i], 0.5f / 2048) << i;
            if (c.pos[i] * 16 == std::floor(c.pos[i] * 16)) {
                EXPECT_EQ(pos[i], c.pos[i]) << i;
            }
        }
        EXPECT_NEAR(p.pos[3] / 65536.0f, c.uv[0], 0.5f / 65536);
        EXPECT_NEAR(p.v / 65536.0f, c.uv[1], 0.5f / 65536);
    }
}

TEST(PackedVertex, KeepsEveryLightShadeFlagAndTint) {
    // The program reads back: sky and block from `light`, the shade byte at place look / 8 and the flag
    // look % 8, the tint's colour, and an alpha that only water surfaces lower.
    const auto shades = mesher::shade_bytes();
    for (std::uint8_t shade : shades) {
        for (std::uint8_t flag = 0; flag <= std::uint8_t(ShaderFlag::FullLight); ++flag) {
            const bool water = flag == std::uint8_t(ShaderFlag::WaterSurface);
            const Vertex v{{1, 2, 3}, {0.5f, 0.5f}, {std::uint8_t(shade / 3), 238, shade, flag},
                           {std::uint8_t(255 - shade), 7, 200, water ? WATER_ALPHA : std::uint8_t(255)}};
            const PackedVertex p = render::pack(v, 0);
            EXPECT_EQ(p.light & 255, v.light[0]);
            EXPECT_EQ(p.light >> 8, v.light[1]);
            ASSERT_LT(p.look / 8u, shades.size());
            EXPECT_EQ(shades[p.look / 8u], shade);
            EXPECT_EQ(p.look % 8, flag);
            EXPECT_EQ(p.tint, (std::array<std::uint8_t, 3>{v.tint[0], v.tint[1], v.tint[2]}));
        }
    }
}

}  // namespace
}  // namespace qm
