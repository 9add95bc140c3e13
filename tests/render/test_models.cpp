#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "mob_models.hpp"
#include "models.hpp"
#include "player.hpp"

namespace qm {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr Rgba8 WHITE{255, 255, 255, 255};

// An atlas image whose every pixel is opaque, so each icon is a full 16 × 16 picture whatever is painted.
std::span<const std::uint8_t> pixels() {
    static const std::vector<std::uint8_t> image(256 * 256 * 4, 255);
    return image;
}

void expect_vec(glm::vec3 got, glm::vec3 want, float eps = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

glm::vec3 at(const Vertex& v) { return {v.pos[0], v.pos[1], v.pos[2]}; }

// Reads whole boxes (24 vertices, faces −x, +x, −y, +y, −z, +z) back out of a batch.
struct Boxes {
    const DynBatch& batch;

    std::size_t count() const { return batch.vertices.size() / 24; }
    glm::vec3 face_centre(std::size_t box, int face) const {
        glm::vec3 c(0.0f);
        for (int k = 0; k < 4; ++k)
            c += at(batch.vertices[box * 24 + static_cast<std::size_t>(face) * 4 + static_cast<std::size_t>(k)]);
        return c / 4.0f;
    }
    glm::vec3 centre(std::size_t box) const { return (face_centre(box, 0) + face_centre(box, 1)) / 2.0f; }
    // Unit box axis 0, 1 or 2 in world space.
    glm::vec3 axis(std::size_t box, int a) const {
        return glm::normalize(face_centre(box, 2 * a + 1) - face_centre(box, 2 * a));
    }
    float extent(std::size_t box, int a) const {
        return glm::length(face_centre(box, 2 * a + 1) - face_centre(box, 2 * a));
    }
    std::uint16_t tile(std::size_t box, int face) const {
        float u = 1.0f, v = 1.0f;
        for (int k = 0; k < 4; ++k) {
            const Vertex& vx =
                batch.vertices[box * 24 + static_cast<std::size_t>(face) * 4 + static_cast<std::size_t>(k)];
            u = std::min(u, vx.uv[0]);
            v = std::min(v, vx.uv[1]);
        }
        return static_cast<std::uint16_t>(static_cast<int>(v * 16.0f) * 16 + static_cast<int>(u * 16.0f));
    }
    Rgba8 tint(std::size_t box) const { return batch.vertices[box * 24].tint; }
    std::array<std::uint8_t, 2> light(std::size_t box) const {
        return {batch.vertices[box * 24].light[0], batch.vertices[box * 24].light[1]};
    }
};

// How far a hanging part's lower end is swung forward (radians), seen from the side.
float forward_swing(const Boxes& b, std::size_t box, glm::vec3 forward) {
    const glm::vec3 lower = -b.axis(box, 1);
    return std::atan2(glm::dot(lower, forward), -lower.y);
}

// Whether every vertex is a pixel box of a 16 × 16 sprite picture centred at c with this basis and size.
::testing::AssertionResult sprite_fits(const DynBatch& batch, glm::vec3 c, const std::array<glm::vec3, 3>& basis,
                                       float size) {
    if (batch.vertices.empty()) return ::testing::AssertionFailure() << "no geometry";
    for (const Vertex& v : batch.vertices) {
        const glm::vec3 d = at(v) - c;
        for (int a = 0; a < 2; ++a) {
            const float g = glm::dot(d, basis[static_cast<std::size_t>(a)]) * 16.0f / size;
            if (std::fabs(g - std::round(g)) > 2e-3f || std::fabs(g) > 8.001f)
                return ::testing::AssertionFailure() << "axis " << a << " off the pixel grid: " << g;
        }
        if (std::fabs(std::fabs(glm::dot(d, basis[2])) - size / 32.0f) > 1e-4f)
            return ::testing::AssertionFailure() << "not size/16 thick";
    }
    return ::testing::AssertionSuccess();
}

// ---- Held items ----

TEST(ItemModels, BlocksAreCubesWithTheirFaceTiles) {
    struct Case {
        ItemKind kind;
        std::array<std::uint16_t, 6> tiles;
    };
    const Case cases[] = {
        {1, {2, 2, 3, 1, 2, 2}},         // Grass Block: top 1, sides 2, dirt bottom 3
        {25, {37, 37, 36, 36, 37, 38}},  // Furnace: front on +z
        {42, {37, 37, 36, 36, 37, 39}},  // lit Furnace
        {34, {41, 41, 40, 40, 41, 42}},  // Chest
    };
    const std::array<glm::vec3, 3> basis{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DynBatch batch;
        view::item_model(batch, pixels(), c.kind, {1, 2, 3}, basis, 0.5f, 15, 0, WHITE);
        ASSERT_EQ(batch.vertices.size(), 24u);
        const Boxes b{batch};
        for (int f = 0; f < 6; ++f) EXPECT_EQ(b.tile(0, f), c.tiles[static_cast<std::size_t>(f)]) << "face " << f;
        expect_vec(b.centre(0), {1, 2, 3});
        EXPECT_NEAR(b.extent(0, 0), 0.5f, 1e-5f);
    }
}

TEST(ItemModels, FlatBlocksAndItemsAreExtrudedSprites) {
    const std::array<glm::vec3, 3> basis{glm::vec3(0, 0, 1), glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0)};
    for (const ItemKind kind :
         {ItemKind{26}, ItemKind{4}, ItemKind{27}, ItemKind{30}, items::APPLE, items::IRON_PICKAXE}) {
        SCOPED_TRACE(kind);
        DynBatch batch;
        view::item_model(batch, pixels(), kind, {5, 6, 7}, basis, 0.4f, 15, 0, WHITE);
        EXPECT_TRUE(sprite_fits(batch, {5, 6, 7}, basis, 0.4f));
        const float u0 = tile_rect(items::item_tile(kind))[0];
        for (const Vertex& v : batch.vertices) ASSERT_NEAR(v.uv[0], u0, 1.0f / 16.0f);
    }
    // A kind that names no item shows the placeholder tile.
    for (const ItemKind kind : {ItemKind{80}, ItemKind{500}}) {
        DynBatch batch;
        view::item_model(batch, pixels(), kind, {0, 0, 0}, basis, 0.3f, 15, 0, WHITE);
        const UvRect zero = tile_rect(0);
        for (const Vertex& v : batch.vertices) {
            EXPECT_LE(v.uv[0], zero[2]);
            EXPECT_LE(v.uv[1], zero[3]);
        }
    }
}

struct Hand {
    Cam cam;
    glm::vec3 r{1, 0, 0}, u{0, 1, 0}, f{0, 0, -1};
    Hand() { cam.pos = {10, 70, -4}; }
};

TEST(ItemModels, FirstPersonCubeRestsBesideTheView) {
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        Hand h;
        DynBatch batch;
        view::first_person_item(batch, pixels(), 1, h.cam, h.r, h.u, h.f, side, 0.0f, {0, 0, 0}, 15, 0, WHITE);
        ASSERT_EQ(batch.vertices.size(), 24u);
        const Boxes b{batch};
        expect_vec(b.centre(0), h.cam.pos + 0.33f * side * h.r - 0.25f * h.u + 0.66f * h.f);
        EXPECT_NEAR(b.extent(0, 1), 0.22f, 1e-5f);
        const float a = 0.78f * side;
        const glm::vec3 r1 = h.r * std::cos(a) + h.f * std::sin(a);
        const glm::vec3 f1 = h.f * std::cos(a) - h.r * std::sin(a);
        expect_vec(b.axis(0, 0), r1);
        expect_vec(b.axis(0, 1), h.u * std::cos(0.18f) + f1 * std::sin(0.18f));
        // The front (+z) faces away from the camera, which sees the −z face.
        EXPECT_GT(glm::dot(b.face_centre(0, 5) - b.centre(0), h.f), 0.0f);
    }
    // The offset moves the whole model.
    Hand h;
    DynBatch plain, moved;
    view::first_person_item(plain, pixels(), 1, h.cam, h.r, h.u, h.f, 1.0f, 0.3f, {0, 0, 0}, 15, 0, WHITE);
    view::first_person_item(moved, pixels(), 1, h.cam, h.r, h.u, h.f, 1.0f, 0.3f, {0, -0.1f, 0}, 15, 0, WHITE);
    expect_vec(Boxes{moved}.centre(0), Boxes{plain}.centre(0) + glm::vec3(0, -0.1f, 0));
}

TEST(ItemModels, FirstPersonSpriteSizes) {
    struct Case {
        ItemKind kind;
        float size;
    };
    const Case cases[] = {
        {items::WOODEN_SWORD, 0.4f}, {items::DIAMOND_PICKAXE, 0.4f}, {items::STONE_AXE, 0.4f},
        {items::IRON_SHOVEL, 0.4f},  {items::STICK, 0.4f},           {items::MACE, 0.4f},
        {items::APPLE, 0.3f},        {items::IRON_INGOT, 0.3f},      {28, 0.3f},  // Red Tulip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const float side : {1.0f, -1.0f}) {
            Hand h;
            DynBatch batch;
            view::first_person_item(batch, pixels(), c.kind, h.cam, h.r, h.u, h.f, side, 0.0f, {0, 0, 0}, 15, 0, WHITE);
            const float a = 0.38f * side;
            const glm::vec3 r1 = h.r * std::cos(a) + h.f * std::sin(a);
            const glm::vec3 f1 = h.f * std::cos(a) - h.r * std::sin(a);
            const glm::vec3 p = h.cam.pos + side * 0.3f * h.r - 0.17f * h.u + 0.62f * h.f;
            EXPECT_TRUE(sprite_fits(batch, p, {-side * r1, h.u, side * f1}, c.size));
        }
    }
}

TEST(ItemModels, FirstPersonSwingLeansTheSpriteForward) {
    Hand h;
    DynBatch rest, peak;
    view::first_person_item(rest, pixels(), items::IRON_SWORD, h.cam, h.r, h.u, h.f, 1.0f, 0.0f, {}, 15, 0, WHITE);
    view::first_person_item(peak, pixels(), items::IRON_SWORD, h.cam, h.r, h.u, h.f, 1.0f, 0.5f, {}, 15, 0, WHITE);
    // At σ = 0.5 the sprite's up axis is turned 0.66 rad toward the view direction about U × F.
    const glm::vec3 k = glm::cross(h.u, h.f);
    const glm::vec3 y = h.u * std::cos(0.66f) + glm::cross(k, h.u) * std::sin(0.66f);
    EXPECT_GT(glm::dot(y, h.f), 0.6f);
    const float n = std::sin(PI * std::sqrt(0.5f));
    const glm::vec3 p = h.cam.pos + (0.3f - 0.2f * n) * h.r + (-0.17f + 0.06f) * h.u + 0.62f * h.f;
    const float a = 0.38f;
    const glm::vec3 r1 = h.r * std::cos(a) + h.f * std::sin(a);
    const glm::vec3 f1 = h.f * std::cos(a) - h.r * std::sin(a);
    auto turn = [&](glm::vec3 v) {
        return v * std::cos(0.66f) + glm::cross(k, v) * std::sin(0.66f) + k * glm::dot(k, v) * (1 - std::cos(0.66f));
    };
    EXPECT_TRUE(sprite_fits(peak, p, {turn(-r1), y, turn(f1)}, 0.4f));
    EXPECT_EQ(rest.vertices.size(), peak.vertices.size());
}

TEST(ItemModels, ThirdPersonHandPoints) {
    Player pl;
    pl.pos = {3, 64, 5};
    const glm::vec3 origin(3, 64, 5);

    DynBatch cube;
    view::third_person_item(cube, pixels(), pl, 1, 1.0f, 0.0f, 15, 0, WHITE);
    ASSERT_EQ(cube.vertices.size(), 24u);
    expect_vec(Boxes{cube}.centre(0), origin + glm::vec3(0.37f, 0.72f, -0.2f));
    EXPECT_NEAR(Boxes{cube}.extent(0, 0), 0.24f, 1e-5f);
    expect_vec(Boxes{cube}.axis(0, 0), {std::cos(0.6f), 0, -std::sin(0.6f)});

    DynBatch sprite;
    view::third_person_item(sprite, pixels(), pl, items::APPLE, 1.0f, 0.0f, 15, 0, WHITE);
    EXPECT_TRUE(sprite_fits(sprite, origin + glm::vec3(0.37f, 0.8936f, -0.2536f),
                            {glm::vec3(0, 0, -1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0)}, 0.62f));

    // Mid-swing (q = −1.2) the hand sits (0, −0.3138, 0.5861) from the shoulder and the sprite's up axis
    // is (0, 0.3624, −0.932).
    DynBatch swung;
    view::third_person_item(swung, pixels(), pl, items::APPLE, 1.0f, 0.5f, 15, 0, WHITE);
    const glm::vec3 x(0, -0.93204f, -0.36236f);
    const glm::vec3 y(0, 0.36236f, -0.93204f);
    const glm::vec3 hand = origin + glm::vec3(0.37f, 1.38f, 0) + glm::vec3(0, -0.31372f, 0.58616f);
    EXPECT_TRUE(sprite_fits(swung, hand + 0.1736f * (x + y), {x, y, glm::cross(x, y)}, 0.62f));

    // The offhand mirrors to the left; sneaking lowers the shoulder by 0.15.
    pl.sneaking = true;
    DynBatch off;
    view::third_person_item(off, pixels(), pl, 1, -1.0f, 0.0f, 15, 0, WHITE);
    expect_vec(Boxes{off}.centre(0), origin + glm::vec3(-0.37f, 0.57f, -0.2f));
}

// ---- Player, wings and armour ----

PlayerPose rest_pose() { return PlayerPose{}; }

TEST(PlayerModel, BoxesAndLayers) {
    const glm::vec3 pos(1, 60, 2);
    DynBatch modern, legacy;
    skins::build_player(modern, pos, rest_pose(), false, 15, 3);
    skins::build_player(legacy, pos, rest_pose(), true, 15, 3);
    EXPECT_EQ(modern.vertices.size(), 12u * 24u);
    EXPECT_EQ(modern.indices.size(), 12u * 36u);
    EXPECT_EQ(legacy.vertices.size(), 6u * 24u);

    auto height = [&](const DynBatch& b) {
        float lo = 1e9f, hi = -1e9f;
        for (const Vertex& v : b.vertices) {
            lo = std::min(lo, v.pos[1]);
            hi = std::max(hi, v.pos[1]);
        }
        return std::pair{lo - pos.y, hi - pos.y};
    };
    // The body is 32 pixels, 1.8 blocks; the second layers stick out a quarter pixel (legs) and half a pixel (head).
    EXPECT_NEAR(height(legacy).first, 0.0f, 1e-5f);
    EXPECT_NEAR(height(legacy).second, 1.8f, 1e-5f);
    EXPECT_NEAR(height(modern).first, -0.0140625f, 1e-5f);
    EXPECT_NEAR(height(modern).second, 1.8f + 0.028125f, 1e-5f);

    // Second layers share the centre and axes and are larger by the layer's margin.
    const Boxes m{modern};
    expect_vec(m.centre(11), m.centre(10));
    EXPECT_NEAR(m.extent(11, 0) - m.extent(10, 0), 2 * 0.028125f, 1e-5f);
    EXPECT_NEAR(m.extent(1, 1) - m.extent(0, 1), 2 * 0.0140625f, 1e-5f);

    // The older layout paints the left limbs from the right limbs' regions, v divided by 32.
    for (std::size_t v = 0; v < 24; ++v) {
        EXPECT_EQ(legacy.vertices[v].uv, legacy.vertices[24 + v].uv);       // legs
        EXPECT_EQ(legacy.vertices[72 + v].uv, legacy.vertices[96 + v].uv);  // arms
    }
    // Head front (+z): (8, 8) to (16, 16) pixels, each corner a little inside its region so that an edge
    // pixel shaded past the face still reads the face's own texels.
    const auto inside_corner = [](float uv, float corner, float size, float inward) {
        EXPECT_NEAR(uv, corner / size, 0.25f / size);
        EXPECT_GT((uv - corner / size) * inward, 0.0f);
    };
    const Vertex& front = legacy.vertices[5 * 24 + 5 * 4];
    inside_corner(front.uv[0], 8.0f, 64.0f, 1.0f);
    inside_corner(front.uv[1], 16.0f, 32.0f, -1.0f);
    inside_corner(modern.vertices[10 * 24 + 5 * 4].uv[1], 16.0f, 64.0f, -1.0f);
    // Modern left leg base layer from (16, 48): its −x face starts at u 16/64.
    inside_corner(modern.vertices[0].uv[0], 16.0f, 64.0f, 1.0f);
}

TEST(PlayerModel, LimbSwings) {
    struct Case {
        const char* name;
        float limb_phase, walk, swing;
        std::array<float, 4> forward;  // left leg, right leg, left arm, right arm
    };
    const Case cases[] = {
        {"rest", 0.0f, 1.0f, 0.0f, {0, 0, 0, 0}},
        {"walking", PI / 2, 1.0f, 0.0f, {0.9f, -0.9f, -0.72f, 0.72f}},
    };
    const glm::vec3 f(0, 0, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerPose pose;
        pose.limb_phase = c.limb_phase;
        pose.walk = c.walk;
        pose.swing = c.swing;
        DynBatch batch;
        skins::build_player(batch, {0, 0, 0}, pose, true, 15, 0);
        const Boxes b{batch};
        const std::size_t boxes[4] = {0, 1, 3, 4};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(forward_swing(b, boxes[i], f), c.forward[static_cast<std::size_t>(i)], 2e-4f) << i;
    }
    // At rest the arms hang 0.06 rad away from the body on each side (left is −x at yaw 0).
    DynBatch batch;
    skins::build_player(batch, {0, 0, 0}, rest_pose(), true, 15, 0);
    const Boxes b{batch};
    EXPECT_NEAR(std::asin(-b.axis(3, 1).x), -0.06f, 1e-4f);
    EXPECT_NEAR(std::asin(-b.axis(4, 1).x), 0.06f, 1e-4f);

    // The swing raises only the right arm, by 1.5 rad from hanging.
    PlayerPose swung;
    swung.swing = 0.5f;
    DynBatch s;
    skins::build_player(s, {0, 0, 0}, swung, true, 15, 0);
    EXPECT_NEAR(std::acos(Boxes{s}.axis(4, 1).y), 1.5f, 1e-3f);
    EXPECT_GT(glm::dot(-Boxes{s}.axis(4, 1), f), 0.9f);
    for (std::size_t v = 0; v < 24 * 4; ++v) EXPECT_EQ(at(s.vertices[v]), at(batch.vertices[v]));
    for (std::size_t v = 24 * 5; v < 24 * 6; ++v) EXPECT_EQ(at(s.vertices[v]), at(batch.vertices[v]));
}

TEST(PlayerModel, SneakingAndGliding) {
    const glm::vec3 u(0, 1, 0), f(0, 0, -1);
    DynBatch standing, sneaking;
    skins::build_player(standing, {0, 0, 0}, rest_pose(), true, 15, 0);
    PlayerPose sneak;
    sneak.sneaking = true;
    skins::build_player(sneaking, {0, 0, 0}, sneak, true, 15, 0);
    const Boxes a{standing}, b{sneaking};
    const float px = skins::MODEL_PIXEL;
    expect_vec(b.centre(5) - a.centre(5), px * (-3.0f * u + 4.0f * f));  // head
    expect_vec(b.centre(0) - a.centre(0), px * (-2.0f * f));             // legs
    // Body leans 0.45 forward; the arms follow the lean.
    EXPECT_NEAR(std::atan2(glm::dot(b.axis(2, 1), f), b.axis(2, 1).y), 0.45f, 1e-4f);
    EXPECT_NEAR(forward_swing(b, 3, f), 0.45f, 1e-4f);

    // Gliding level: face down, head forward, no walking swing, head tilted back toward looking ahead.
    PlayerPose glide;
    glide.glide = 1.0f;
    glide.limb_phase = PI / 2;
    glide.walk = 1.0f;
    DynBatch g;
    skins::build_player(g, {0, 0, 0}, glide, true, 15, 0);
    const Boxes gb{g};
    expect_vec(gb.axis(2, 1), f);
    expect_vec(gb.axis(2, 2), -u);
    expect_vec(gb.axis(0, 1), f);
    expect_vec(gb.axis(1, 1), f);
    const float back = 0.15f * PI / 2;
    expect_vec(gb.axis(5, 2), f * std::cos(back) - u * std::sin(back));
    // The body lies at hip height.
    EXPECT_NEAR(gb.centre(2).y, 12.0f * px, 1e-4f);
}

TEST(PlayerModel, HurtTint) {
    struct Case {
        float hurt;
        std::uint8_t n;
    };
    for (const Case c : {Case{0.0f, 255}, Case{0.5f, 178}, Case{1.0f, 101}, Case{1.7f, 0}, Case{5.0f, 0}}) {
        PlayerPose pose;
        pose.hurt = c.hurt;
        DynBatch batch;
        skins::build_player(batch, {0, 0, 0}, pose, false, 15, 0);
        const Rgba8 want{255, c.n, c.n, 255};
        for (const Vertex& v : batch.vertices) ASSERT_EQ(v.tint, want) << c.hurt;
        // Wings and armour never redden.
        DynBatch extras;
        skins::build_wings(extras, {0, 0, 0}, pose, tile_rect(168), 15, 0);
        skins::build_armor(extras, {0, 0, 0}, pose, {{0, 1, 2, 3}}, 15, 0);
        for (const Vertex& v : extras.vertices) ASSERT_EQ(v.tint, WHITE);
    }
}

TEST(PlayerModel, WingsOnTheBack) {
    const UvRect uv = tile_rect(168);
    DynBatch batch;
    skins::build_wings(batch, {0, 0, 0}, rest_pose(), uv, 15, 0);
    ASSERT_EQ(batch.vertices.size(), 48u);
    // Folded behind the body's back (model z = −2 pixels).
    for (const Vertex& v : batch.vertices) EXPECT_GT(v.pos[2], 2.0f * skins::MODEL_PIXEL);
    // Narrow faces use the first tenth; the right wing shows the picture mirrored.
    const float tenth = uv[0] + 0.1f * (uv[2] - uv[0]);
    for (int w = 0; w < 2; ++w)
        for (int f = 0; f < 4; ++f)
            for (int k = 0; k < 4; ++k) {
                const float u = batch.vertices[static_cast<std::size_t>(w * 24 + f * 4 + k)].uv[0];
                EXPECT_TRUE(std::fabs(u - uv[0]) < 1e-6f || std::fabs(u - tenth) < 1e-6f);
            }
    EXPECT_FLOAT_EQ(batch.vertices[4 * 4].uv[0], uv[0]);       // left wing, back face, corner 0
    EXPECT_FLOAT_EQ(batch.vertices[24 + 4 * 4].uv[0], uv[2]);  // right wing mirrored
    // One wing on each side.
    EXPECT_LT(Boxes{batch}.centre(0).x, 0.0f);
    EXPECT_GT(Boxes{batch}.centre(1).x, 0.0f);
}

TEST(PlayerModel, ArmourPieces) {
    struct Case {
        const char* name;
        ArmorSlots slots;
        std::size_t quads;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"boots", {{std::nullopt, std::nullopt, std::nullopt, 3}}, 12},
        {"chest brings both shoulders", {{std::nullopt, 1, std::nullopt, std::nullopt}}, 18},
        {"helm without its front", {{0, std::nullopt, std::nullopt, std::nullopt}}, 5},
        {"everything", {{0, 1, 2, 4}}, 5 + 7 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynBatch batch;
        skins::build_armor(batch, {0, 0, 0}, rest_pose(), c.slots, 15, 0);
        EXPECT_EQ(batch.vertices.size(), c.quads * 4);
    }
    // Boots sit at the feet, on the legs, in the tile of their material.
    DynBatch boots;
    skins::build_armor(boots, {0, 0, 0}, rest_pose(), {{std::nullopt, std::nullopt, std::nullopt, 3}}, 15, 0);
    const Boxes b{boots};
    EXPECT_NEAR(b.centre(0).y, 2.0f * skins::MODEL_PIXEL, 1e-5f);
    EXPECT_LT(b.centre(0).x, 0.0f);  // left boot first (left is −x at yaw 0)
    EXPECT_EQ(b.tile(0, 0), 172);
    EXPECT_NEAR(b.extent(0, 0), (4.0f + 1.6f) * skins::MODEL_PIXEL, 1e-5f);

    EXPECT_EQ(view::armor_uv(4), tile_rect(173));
    EXPECT_EQ(view::armor_uv(17), tile_rect(186));
    EXPECT_EQ(view::armor_uv(18), tile_rect(0));
    EXPECT_EQ(view::armor_uv(0xFFFFFFFF), tile_rect(0));
}

// ---- Creatures ----

MobLook mob_of(std::uint8_t kind) {
    MobLook m;
    m.kind = kind;
    m.pos = {4.5f, 40.0f, 6.5f};
    return m;
}

struct MobScene {
    World world{1};
    DynBatch batch;
    Boxes boxes{batch};

    const DynBatch& build(const MobLook& m) {
        batch.clear();
        mob_models::build(m, batch, world);
        return batch;
    }
};

TEST(MobModels, BoxCountsPerKind) {
    struct Case {
        std::uint8_t kind;
        std::size_t boxes;
    };
    const Case cases[] = {
        {mob_models::ZOMBIE, 6},
        {mob_models::SPIDER, 19},
        {mob_models::PIG, 6},
        {mob_models::COW, 8},
        {mob_models::GALE, 4},
        {mob_models::EMBER_SPIDER, 19},
        {mob_models::EMBER_GALE, 4},
        {mob_models::EMBER_GUARD, 6},
        {mob_models::DRIFTER, 7},
        {mob_models::STORMLING, 4},
        {mob_models::TEMPEST_WARDEN, 10},
        {11, 0},
        {255, 0},
    };
    MobScene s;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        MobLook m = mob_of(c.kind);
        m.walk_phase = 1.0f;
        m.walk_amount = 0.7f;
        m.age = 3.0f;
        EXPECT_EQ(s.build(m).vertices.size(), c.boxes * 24);
        EXPECT_EQ(s.batch.indices.size(), c.boxes * 36);
        // Deterministic: the same state gives the same geometry.
        const std::vector<Vertex> first = s.batch.vertices;
        s.build(m);
        ASSERT_EQ(first.size(), s.batch.vertices.size());
        for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(at(first[i]), at(s.batch.vertices[i]));
    }
    // A fully armoured humanoid: 6 body boxes, a helm without its front face and five whole pieces.
    MobLook guard = mob_of(mob_models::EMBER_GUARD);
    guard.armor = {{1, 2, 3, 0}};
    EXPECT_EQ(s.build(guard).vertices.size(), (6 * 6 + 5 + 5 * 6) * 4u);
}

TEST(MobModels, ZombieLimbs) {
    MobScene s;
    const glm::vec3 f(0, 0, -1);
    for (const float phase : {0.0f, 1.0f, 2.5f}) {
        MobLook m = mob_of(mob_models::ZOMBIE);
        m.walk_phase = phase;
        s.build(m);
        EXPECT_NEAR(forward_swing(s.boxes, 0, f), 0.0f, 1e-4f);
        EXPECT_NEAR(forward_swing(s.boxes, 1, f), 0.0f, 1e-4f);
        EXPECT_NEAR(forward_swing(s.boxes, 3, f), 1.45f, 1e-4f);
        EXPECT_NEAR(forward_swing(s.boxes, 4, f), 1.45f, 1e-4f);
    }
    MobLook m = mob_of(mob_models::ZOMBIE);
    m.walk_phase = PI / 2;
    m.walk_amount = 1.0f;
    s.build(m);
    EXPECT_NEAR(forward_swing(s.boxes, 0, f), 0.8f, 1e-4f);
    EXPECT_NEAR(forward_swing(s.boxes, 1, f), -0.8f, 1e-4f);
    EXPECT_NEAR(forward_swing(s.boxes, 3, f), 1.37f, 1e-4f);
    EXPECT_NEAR(forward_swing(s.boxes, 4, f), 1.53f, 1e-4f);
    // The limb hangs from its pivot: the hip (−0.12, 0.75, 0) is the top of the left leg.
    const glm::vec3 top = s.boxes.face_centre(0, 3);
    expect_vec(top, glm::vec3(4.5f - 0.12f, 40.75f, 6.5f));
    // The head faces forward with its face tile.
    EXPECT_EQ(s.boxes.tile(5, 5), 159);
    EXPECT_EQ(s.boxes.tile(5, 4), 158);
}

TEST(MobModels, Tints) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        float hurt, burn;
        bool alive;
        Rgba8 want;
    };
    const Case cases[] = {
        {"calm zombie", mob_models::ZOMBIE, 0, 0, true, {255, 255, 255, 255}},
        {"hurt", mob_models::ZOMBIE, 0.3f, 0, true, {255, 120, 120, 255}},
        {"burning while hurt", mob_models::ZOMBIE, 0.3f, 2.0f, true, {255, 170, 110, 255}},
        {"dead while burning", mob_models::ZOMBIE, 0, 2.0f, false, {255, 120, 120, 255}},
        {"ember spider", mob_models::EMBER_SPIDER, 0, 0, true, {255, 150, 90, 255}},
        {"ember gale", mob_models::EMBER_GALE, 0, 0, true, {255, 120, 60, 255}},
        {"ember guard", mob_models::EMBER_GUARD, 0, 0, true, {150, 140, 135, 255}},
        {"drifter", mob_models::DRIFTER, 0, 0, true, {205, 180, 245, 255}},
        {"stormling", mob_models::STORMLING, 0, 0, true, {235, 240, 255, 255}},
    };
    MobScene s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MobLook m = mob_of(c.kind);
        m.hurt_flash = c.hurt;
        m.burn = c.burn;
        m.alive = c.alive;
        s.build(m);
        for (const Vertex& v : s.batch.vertices) ASSERT_EQ(v.tint, c.want);
    }
    // The cow's horns keep their colour while the rest flashes red.
    MobLook cow = mob_of(mob_models::COW);
    cow.hurt_flash = 0.5f;
    s.build(cow);
    for (std::size_t box = 0; box < 6; ++box) EXPECT_EQ(s.boxes.tint(box), (Rgba8{255, 120, 120, 255}));
    EXPECT_EQ(s.boxes.tint(6), (Rgba8{230, 226, 210, 255}));
    EXPECT_EQ(s.boxes.tint(7), (Rgba8{230, 226, 210, 255}));
    EXPECT_EQ(s.boxes.tile(6, 0), 185);
}

TEST(MobModels, DeadCreaturesTipOntoTheirRightSide) {
    struct Case {
        float since_death;
        float tip;
    };
    MobScene s;
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.125f, PI / 4}, Case{0.25f, PI / 2}, Case{3.0f, PI / 2}}) {
        SCOPED_TRACE(c.since_death);
        MobLook m = mob_of(mob_models::ZOMBIE);
        m.yaw = PI / 2;  // facing +x: right is +z
        m.alive = c.since_death == 0.0f;
        m.death_timer = c.since_death;
        s.build(m);
        const glm::vec3 head = s.boxes.centre(5) - glm::vec3(4.5f, 40.0f, 6.5f);
        expect_vec(head, {0.0f, 1.75f * std::cos(c.tip), 1.75f * std::sin(c.tip)});
    }
}

TEST(MobModels, ArmourOnHumanoids) {
    MobScene s;
    MobLook m = mob_of(mob_models::ZOMBIE);
    m.armor = {{std::nullopt, std::nullopt, std::nullopt, 2}};
    s.build(m);
    ASSERT_EQ(s.batch.vertices.size(), 8u * 24u);
    // Two boots after the head, on the legs 0.655 below the hips.
    for (std::size_t box : {6u, 7u}) {
        EXPECT_EQ(s.boxes.tile(box, 0), 171);
        EXPECT_NEAR(s.boxes.centre(box).y, 40.75f - 0.655f, 1e-4f);
    }
    EXPECT_LT(s.boxes.centre(6).x, 4.5f);
    EXPECT_GT(s.boxes.centre(7).x, 4.5f);

    // A tier past the last armour tile shows tile 0; the helm leaves the face uncovered.
    m.armor = {{18, std::nullopt, std::nullopt, std::nullopt}};
    s.build(m);
    ASSERT_EQ(s.batch.vertices.size(), 6u * 24u + 20u);
    EXPECT_EQ(s.boxes.tile(6, 0), 0);

    // An ember guard is the zombie model with its own tint, armour included.
    MobLook guard = m;
    guard.kind = mob_models::EMBER_GUARD;
    DynBatch zombie = s.build(m);
    s.build(guard);
    ASSERT_EQ(zombie.vertices.size(), s.batch.vertices.size());
    for (std::size_t i = 0; i < zombie.vertices.size(); ++i) {
        ASSERT_EQ(at(zombie.vertices[i]), at(s.batch.vertices[i]));
        ASSERT_EQ(s.batch.vertices[i].tint, (Rgba8{150, 140, 135, 255}));
    }
}

TEST(MobModels, GlowingPartsStayLitInTheDark) {
    MobScene s;
    Chunk dark;
    dark.lit = true;  // every light byte 0: a sealed cave
    s.world.chunks[{0, 0}] = dark;
    struct Case {
        std::uint8_t kind;
        std::size_t glowing;
    };
    for (const Case c : {Case{mob_models::GALE, 0}, Case{mob_models::EMBER_GALE, 0}, Case{mob_models::DRIFTER, 6},
                         Case{mob_models::TEMPEST_WARDEN, 5}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        s.build(mob_of(c.kind));
        for (std::size_t box = 0; box < s.boxes.count(); ++box) {
            const auto want =
                box == c.glowing ? std::array<std::uint8_t, 2>{255, 255} : std::array<std::uint8_t, 2>{0, 0};
            EXPECT_EQ(s.boxes.light(box), want) << box;
        }
    }
    // Out in the open (no lit chunk) the body takes full sky light.
    s.world.chunks.clear();
    s.build(mob_of(mob_models::PIG));
    EXPECT_EQ(s.boxes.light(0), (std::array<std::uint8_t, 2>{255, 0}));
}

TEST(MobModels, SpiderLegs) {
    MobScene s;
    MobLook m = mob_of(mob_models::SPIDER);
    s.build(m);
    // Pair i, left then right, each an upper then a lower segment, after the three body boxes.
    const float rest[4] = {-0.525f, -0.175f, 0.175f, 0.525f};
    for (int i = 0; i < 4; ++i)
        for (int side = 0; side < 2; ++side) {
            const std::size_t upper = 3 + static_cast<std::size_t>(4 * i + 2 * side);
            const glm::vec3 y = s.boxes.axis(upper, 1);
            // Upward and outward from the hip; slanted toward the front by α (forward is −z at yaw 0).
            EXPECT_NEAR(std::atan2(-y.z, std::fabs(y.x)), rest[i], 1e-4f);
            EXPECT_EQ(y.x < 0.0f, side == 0);  // left legs reach toward −x at yaw 0
            EXPECT_GT(y.y, 0.0f);
            // The lower segment runs from the knee down to the foot on the ground.
            const glm::vec3 lower_y = s.boxes.axis(upper + 1, 1);
            const glm::vec3 foot = s.boxes.centre(upper + 1) + lower_y * (s.boxes.extent(upper + 1, 1) / 2.0f);
            EXPECT_NEAR(foot.y, 40.0f, 1e-4f);
        }
    EXPECT_EQ(s.boxes.tile(2, 5), 163);
}

}  // namespace
}  // namespace qm
