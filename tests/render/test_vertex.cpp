/*
 * Checks the dynamic vertex batch, the camera matrix and the inset tile rectangles. The DynBatch
 * tests add boxes, billboards and extruded sprites, then read back the vertices and indices:
 * positions taken relative to the batch origin, winding checked against FACE_NORMAL, light bytes
 * and uv corners per face, the vertex limit past which boxes are refused, and long index lists
 * split into 16-bit draws by draw_count and draw_range. The Cam tests check that view_proj depends
 * on direction and lens but not position, maps near and far to depth −1 and 1, and stays finite
 * for zero or vertical directions.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "vertex.hpp"

namespace qm {
namespace {

// Identity axes, so a box's or sprite's own x, y and z are the world's.
const std::array<glm::vec3, 3> UPRIGHT{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
const Rgba8 WHITE{255, 255, 255, 255};
const UvRect NONE{0, 0, 0, 0};

// Turns a vertex's position array into a glm vector so dot and cross products can be taken.
glm::vec3 at(const Vertex& v) { return {v.pos[0], v.pos[1], v.pos[2]}; }

std::array<UvRect, 6> all_faces(UvRect r) { return {r, r, r, r, r, r}; }

TEST(DynBatch, BoxFacesAreOutwardCounterClockwiseWithFixedShades) {
    DynBatch b;
    // Centre 10.5 minus origin 10 gives 0.5 on x; with half extents 0.5 the box spans exactly 0..1
    // on every axis.
    b.origin = {10, 0, 0};
    b.add_box({10.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, UPRIGHT, all_faces({0.1f, 0.2f, 0.3f, 0.4f}), 15, 0,
              WHITE, 1);
    // Six faces of four corners and two triangles each: 6 × 4 = 24 vertices and 6 × 6 = 36
    // indices.
    ASSERT_EQ(b.vertices.size(), 24u);
    ASSERT_EQ(b.indices.size(), 36u);
    const std::uint8_t shades[6] = {183, 183, 140, 255, 214, 214};
    for (int f = 0; f < 6; ++f) {
        const Vertex* q = &b.vertices[static_cast<std::size_t>(f * 4)];
        const glm::vec3 n(FACE_NORMAL[f][0], FACE_NORMAL[f][1], FACE_NORMAL[f][2]);
        // The batch origin is subtracted: the box lands on the unit cell; every corner lies on the face's plane.
        for (int k = 0; k < 4; ++k) {
            // Each corner sits one half extent (0.5) from the cell centre along the face normal.
            EXPECT_FLOAT_EQ(glm::dot(at(q[k]) - glm::vec3(0.5f), n), 0.5f) << "face " << f;
            EXPECT_EQ(q[k].light[0], 255);
            EXPECT_EQ(q[k].light[1], 0);
            EXPECT_EQ(q[k].light[2], shades[f]);
            EXPECT_EQ(q[k].light[3], 1);
        }
        // The cross product of the first two edges points out of the box only when the corners run
        // counter-clockwise as seen from outside.
        const glm::vec3 turn = glm::cross(at(q[1]) - at(q[0]), at(q[2]) - at(q[0]));
        EXPECT_GT(glm::dot(turn, n), 0.0f) << "face " << f;
        // Side faces put va at the top (corners 2, 3); top and bottom faces put vb on corners 2, 3.
        const float upper_v = is_side_face(f) ? 0.2f : 0.4f;
        EXPECT_FLOAT_EQ(q[2].uv[1], upper_v);
        // u runs from the rect's first value (0.1) at corner 0 to its third (0.3) at corner 1.
        EXPECT_FLOAT_EQ(q[0].uv[0], 0.1f);
        EXPECT_FLOAT_EQ(q[1].uv[0], 0.3f);
    }
    // Face 5 starts at vertex 20 and owns indices 30..35: two triangles sharing the diagonal from
    // corner 0 to corner 2.
    const std::uint16_t first[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.indices[static_cast<std::size_t>(30 + i)], 20 + first[i]);
}

TEST(DynBatch, BoxUsesItsOwnAxes) {
    DynBatch b;
    // Rotated a quarter turn about Y: the box's own +x points along world −z.
    const std::array<glm::vec3, 3> axes{glm::vec3(0, 0, -1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0)};
    std::array<UvRect, 6> faces{};
    faces.fill(NONE);
    faces[1] = {0, 0, 1, 1};
    // Only face 1 gets a rect other than NONE, and only one quad (4 vertices, 6 indices) comes
    // out.
    b.add_box({0, 0, 0}, {1, 2, 3}, axes, faces, 0, 0, WHITE, 0);
    ASSERT_EQ(b.vertices.size(), 4u);
    EXPECT_EQ(b.indices.size(), 6u);
    // Face 1 is the box's own +x face here: local +x maps to world −z, so its corners sit one half
    // extent out, at z = −1.
    for (const Vertex& v : b.vertices) EXPECT_FLOAT_EQ(v.pos[2], -1.0f);
}

TEST(DynBatch, BoxCutOffAtSixtyThousandVerticesButNotBillboards) {
    struct Case {
        std::size_t before;
        std::size_t added;
    };
    // At 60000 existing vertices a box still adds all 24; at 60001 it adds none.
    for (const Case c : {Case{60000, 24}, Case{60001, 0}}) {
        DynBatch b;
        b.vertices.resize(c.before);
        b.add_box({0, 0, 0}, {1, 1, 1}, UPRIGHT, all_faces({0, 0, 1, 1}), 0, 0, WHITE, 0);
        EXPECT_EQ(b.vertices.size(), c.before + c.added) << c.before;
    }
    DynBatch b;
    b.vertices.resize(60001);
    // The same 60001 vertices do not stop a billboard, which adds its 4.
    b.add_billboard({0, 0, 0}, 1, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 1}, 0, 0, WHITE);
    EXPECT_EQ(b.vertices.size(), 60005u);
}

TEST(DynBatch, BillboardCornersLightAndTint) {
    DynBatch b;
    b.origin = {1, 1, 1};
    // Half height 4 / 2 = 2 times up (0,1,0) gives y ±2; the centre minus the origin is zero.
    b.add_billboard({1, 1, 1}, 2, 4, {2, 0, 0}, {0, 1, 0}, {0.1f, 0.2f, 0.3f, 0.4f}, 15, 7, {1, 2, 3, 4});
    ASSERT_EQ(b.vertices.size(), 4u);
    // right is used unnormalised: half width 1 × |right| 2.
    EXPECT_EQ(at(b.vertices[0]), glm::vec3(-2, -2, 0));
    EXPECT_EQ(at(b.vertices[2]), glm::vec3(2, 2, 0));
    EXPECT_FLOAT_EQ(b.vertices[0].uv[0], 0.1f);
    EXPECT_FLOAT_EQ(b.vertices[0].uv[1], 0.4f);
    EXPECT_FLOAT_EQ(b.vertices[2].uv[1], 0.2f);
    // Light levels scale by 17: 15 gives 255 and 7 gives 119.
    const std::array<std::uint8_t, 4> light{255, 119, 255, 0};
    EXPECT_EQ(b.vertices[3].light, light);
    EXPECT_EQ(b.vertices[3].tint, (Rgba8{1, 2, 3, 4}));
}

TEST(DynBatch, ExtrudedSpriteDropsSharedSides) {
    struct Case {
        std::vector<int> pixels;  // i * 16 + j
        std::size_t vertices;
    };
    // A lone pixel is a cube of 6 faces (24 vertices); two touching pixels each lose their shared
    // side, 2 × 5 × 4 = 40; three pixels apart at the corners give 3 × 24 = 72.
    const Case cases[] = {
        {{}, 0},
        {{5 * 16 + 7}, 24},
        {{5 * 16 + 7, 5 * 16 + 8}, 40},       // side by side: five faces each
        {{4 * 16 + 7, 5 * 16 + 7}, 40},       // one above the other
        {{0, 15, 255}, 72},                   // at the picture's edges every face is drawn
    };
    for (const Case& c : cases) {
        SpriteMask mask{};
        for (int p : c.pixels) mask[static_cast<std::size_t>(p)] = true;
        DynBatch b;
        b.add_extruded_sprite(mask, 17, {0, 0, 0}, UPRIGHT, 1.0f, 15, 0, WHITE);
        EXPECT_EQ(b.vertices.size(), c.vertices) << c.pixels.size();
        EXPECT_EQ(b.indices.size(), c.vertices / 4 * 6);
    }
}

TEST(DynBatch, ExtrudedSpritePixelPlacementAndTexel) {
    SpriteMask mask{};
    mask[0] = true;  // top-left pixel
    DynBatch b;
    // Scale 1.6 over 16 pixels makes each pixel 0.1 wide, so the top-left pixel spans x
    // −0.8..−0.7, reaches y 0.8 and is one pixel (0.1) deep.
    b.add_extruded_sprite(mask, 17, {0, 0, 0}, UPRIGHT, 1.6f, 0, 0, WHITE);
    ASSERT_EQ(b.vertices.size(), 24u);
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const Vertex& v : b.vertices) {
        lo = glm::min(lo, at(v));
        hi = glm::max(hi, at(v));
    }
    EXPECT_NEAR(lo.x, -0.8f, 1e-5f);
    EXPECT_NEAR(hi.x, -0.7f, 1e-5f);
    EXPECT_NEAR(hi.y, 0.8f, 1e-5f);
    EXPECT_NEAR(hi.z - lo.z, 0.1f, 1e-5f);
    // Middle 40 % of the texel in tile 17 (column 1, row 1).
    const float ua = 1.0f / 16 + 0.0004f, p = (1.0f / 16 - 0.0008f) / 16;
    float umin = 1, umax = 0;
    for (const Vertex& v : b.vertices) {
        umin = std::min(umin, v.uv[0]);
        umax = std::max(umax, v.uv[0]);
    }
    EXPECT_FLOAT_EQ(umin, ua + 0.3f * p);
    EXPECT_FLOAT_EQ(umax, ua + 0.7f * p);
}

TEST(DynBatch, LongBatchesSplitIntoSixteenBitDraws) {
    DynBatch b;
    // 16385 quads × 4 = 65540 vertices: the first draw takes 65536 vertices, the second the one
    // quad left.
    for (int i = 0; i < 16385; ++i) b.add_billboard({0, 0, 0}, 1, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 1}, 0, 0, WHITE);
    ASSERT_EQ(b.vertices.size(), 65540u);
    ASSERT_EQ(draw_count(b.indices.size()), 2u);
    const DrawRange r0 = draw_range(b.vertices.size(), b.indices.size(), 0);
    const DrawRange r1 = draw_range(b.vertices.size(), b.indices.size(), 1);
    EXPECT_EQ(r0.vertex_count, 65536u);
    EXPECT_EQ(r0.index_count, DRAW_INDICES);
    EXPECT_EQ(r1.first_vertex, 65536u);
    EXPECT_EQ(r1.vertex_count, 4u);
    EXPECT_EQ(r1.index_count, 6u);
    // Indices of the second draw count from its own first vertex.
    EXPECT_EQ(b.indices[r1.first_index + 2], 2);
    // The last index of the first draw is 65535, the largest value 16 bits hold.
    EXPECT_EQ(b.indices[r0.first_index + r0.index_count - 1], 65535);
    EXPECT_EQ(draw_count(0), 0u);
}

TEST(Cam, ViewProjIgnoresPositionAndMapsDepthRange) {
    Cam a;
    // The direction is left unnormalised (length 2) on purpose; position b differs only in pos.
    a.dir = {0, 0, -2};
    a.up = {0, 1, 0};
    a.fov_deg = 90;
    a.near = 0.5f;
    a.far = 100;
    a.aspect = 2;
    Cam b = a;
    b.pos = {100, -5, 3};
    EXPECT_EQ(a.view_proj(), b.view_proj());

    auto ndc = [&](glm::vec3 p) {
        const glm::vec4 c = a.view_proj() * glm::vec4(p, 1);
        return glm::vec3(c) / c.w;
    };
    // Depth follows the −1..1 range: near 0.5 maps to −1, far 100 to 1.
    EXPECT_NEAR(ndc({0, 0, -0.5f}).z, -1.0f, 1e-5f);
    EXPECT_NEAR(ndc({0, 0, -100}).z, 1.0f, 1e-4f);
    // fov 90: at distance 1 the top edge is y = 1, the right edge x = aspect.
    EXPECT_NEAR(ndc({0, 1, -1}).y, 1.0f, 1e-5f);
    EXPECT_NEAR(ndc({2, 0, -1}).x, 1.0f, 1e-5f);

    // Looking along +X: world +Z is to the right.
    a.dir = {3, 0, 0};
    EXPECT_GT(ndc({5, 0, 1}).x, 0.0f);
}

TEST(Cam, DegenerateDirectionsStayFinite) {
    // A zero direction and straight up or down, where the direction gives no sideways axis of its
    // own.
    for (glm::vec3 dir : {glm::vec3(0), glm::vec3(0, 1, 0), glm::vec3(0, -3, 0)}) {
        Cam c;
        c.dir = dir;
        const glm::mat4 m = c.view_proj();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(m[i][j]));
    }
}

TEST(Vertex, TileRectInset) {
    // In a 16-wide atlas tile 17 is column 17 % 16 = 1 and row 17 / 16 = 1; every edge is pulled
    // in by 0.0004.
    const UvRect r = tile_rect(17);
    EXPECT_FLOAT_EQ(r[0], 1.0f / 16 + 0.0004f);
    EXPECT_FLOAT_EQ(r[1], 1.0f / 16 + 0.0004f);
    EXPECT_FLOAT_EQ(r[2], 2.0f / 16 - 0.0004f);
    EXPECT_FLOAT_EQ(r[3], 2.0f / 16 - 0.0004f);
}

}  // namespace
}  // namespace qm
