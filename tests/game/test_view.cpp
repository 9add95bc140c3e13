#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "view.hpp"
#include "player.hpp"
#include "settings.hpp"
#include "world.hpp"

namespace qm {
namespace {

constexpr float EPS = 1e-5f;

void expect_vec(glm::vec3 got, glm::vec3 want, float eps = EPS) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Nine loaded chunks of air around the origin; the player stands at (8, 64, 4) looking toward -z.
struct Scene {
    World world{1};
    Player player;
    Settings settings;
    view::Screen screen{1280.0f, 720.0f, 0.0};

    Scene() {
        for (int cx = -1; cx <= 1; ++cx)
            for (int cz = -1; cz <= 1; ++cz) world.chunks[{cx, cz}] = Chunk{};
        player.pos = {8.0f, 64.0f, 4.0f};
    }

    void fill(BlockPos lo, BlockPos hi, Block b) {
        for (int x = lo.x; x <= hi.x; ++x)
            for (int y = lo.y; y <= hi.y; ++y)
                for (int z = lo.z; z <= hi.z; ++z) world.set({x, y, z}, b);
    }

    glm::vec3 eye() const { return {player.pos.x, player.pos.y + player.eye_height, player.pos.z}; }
    Cam cam(std::uint8_t perspective = 0, float shake = 0.0f) const {
        return view::camera(world, player, perspective, shake, settings, screen);
    }
};

TEST(View, FirstPersonWithoutBobSitsAtTheEye) {
    struct Case {
        const char* name;
        bool bobbing;
        bool flying;
        float amount;
    };
    const Case cases[] = {
        {"bobbing off", false, false, 1.0f},
        {"flying", true, true, 1.0f},
        {"standing still", true, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.settings.view_bobbing = c.bobbing;
        s.player.flying = c.flying;
        s.player.walk_amount = c.amount;
        s.player.bob_phase = 1.0f;
        s.player.eye_height = 1.42f;
        const Cam cam = s.cam();
        expect_vec(cam.pos, {8.0f, 65.42f, 4.0f});
        expect_vec(cam.dir, {0.0f, 0.0f, -1.0f});
        expect_vec(cam.up, {0.0f, 1.0f, 0.0f});
        EXPECT_FLOAT_EQ(cam.near, 0.05f);
    }
}

TEST(View, BobbingSwaysAlongTheRightVectorAndOnlyLowersTheEye) {
    Scene s;
    s.player.yaw = std::numbers::pi_v<float> / 2;  // facing +x, right is +z
    s.player.walk_amount = 1.0f;
    s.player.bob_phase = std::numbers::pi_v<float> / 4;
    const float sway = 0.045f * std::sin(std::numbers::pi_v<float> / 4);
    const float roll = 0.012f * std::sin(std::numbers::pi_v<float> / 4);
    const Cam cam = s.cam();
    expect_vec(cam.pos, s.eye() + glm::vec3(0.0f, -0.06f, sway));
    expect_vec(cam.dir, {1.0f, 0.0f, 0.0f});
    // Rolled about the view direction toward the right vector.
    expect_vec(cam.up, {0.0f, std::cos(roll), std::sin(roll)});

    // Half a step later the sway has crossed to the other side; at phase π/2 the lift is back to zero.
    s.player.bob_phase = std::numbers::pi_v<float> * 1.5f;
    expect_vec(s.cam().pos, s.eye() + glm::vec3(0.0f, 0.0f, -0.045f));

    // Third person drops the bob from the pivot.
    s.player.bob_phase = std::numbers::pi_v<float> / 4;
    expect_vec(s.cam(1).pos, s.eye() + glm::vec3(-4.0f, 0.0f, 0.0f));
}

TEST(View, HurtRollOnlyWithDamageTilt) {
    Scene s;
    s.player.damage_tilt = 1.0f;
    expect_vec(s.cam().up, {std::sin(0.12f), std::cos(0.12f), 0.0f});
    s.settings.damage_tilt = false;
    expect_vec(s.cam().up, {0.0f, 1.0f, 0.0f});
    // Third person never rolls.
    s.settings.damage_tilt = true;
    expect_vec(s.cam(1).up, {0.0f, 1.0f, 0.0f});
}

TEST(View, ShakeFollowsTheClockAndMovesTheThirdPersonPivot) {
    Scene s;
    expect_vec(s.cam(0, 0.0f).pos, s.eye());
    expect_vec(s.cam(0, 0.45f).pos, s.eye() + glm::vec3(0.0f, 0.054f, 0.0f));  // clock 0: (sin 0, cos 0, sin 0)
    s.screen.clock = 0.5;
    const float t = 20.0f;
    const glm::vec3 offset = 0.12f * 0.5f * glm::vec3(std::sin(t), std::cos(1.3f * t), std::sin(0.7f * t));
    expect_vec(s.cam(0, 0.5f).pos, s.eye() + offset);
    expect_vec(s.cam(1, 0.5f).pos, s.eye() + offset + glm::vec3(0.0f, 0.0f, 4.0f));
}

TEST(View, FieldOfViewFarPlaneAndAspect) {
    struct Case {
        float fov, kick;
        std::int32_t distance;
        float w, h;
        float want_fov, want_far, want_aspect;
    };
    const Case cases[] = {
        {70.0f, 0.0f, 8, 1280.0f, 720.0f, 70.0f, 152.0f, 16.0f / 9.0f},
        {75.0f, 8.0f, 2, 800.0f, 600.0f, 83.0f, 56.0f, 4.0f / 3.0f},
        {90.0f, -3.5f, 16, 640.0f, 0.0f, 86.5f, 280.0f, 640.0f},  // height 0 counts as 1
        {70.0f, 0.0f, 8, 10.0f, 720.0f, 70.0f, 152.0f, 0.1f},     // very tall windows stop at 0.1
    };
    for (const Case& c : cases) {
        Scene s;
        s.settings.fov = c.fov;
        s.settings.render_distance = c.distance;
        s.player.fov_kick = c.kick;
        s.screen.width = c.w;
        s.screen.height = c.h;
        for (std::uint8_t p = 0; p <= 2; ++p) {
            const Cam cam = s.cam(p);
            EXPECT_FLOAT_EQ(cam.fov_deg, c.want_fov);
            EXPECT_FLOAT_EQ(cam.far, c.want_far);
            EXPECT_FLOAT_EQ(cam.aspect, c.want_aspect);
        }
    }
}

TEST(View, ThirdPersonInOpenAirSitsFourAway) {
    Scene s;
    s.player.yaw = 0.3f;
    s.player.pitch = -0.4f;
    const glm::vec3 d(std::sin(0.3f) * std::cos(-0.4f), std::sin(-0.4f), -std::cos(0.3f) * std::cos(-0.4f));
    const Cam back = s.cam(1);
    expect_vec(back.pos, s.eye() - 4.0f * d);
    expect_vec(back.dir, d);
    EXPECT_FLOAT_EQ(back.near, 0.1f);
    const Cam front = s.cam(2);
    expect_vec(front.pos, s.eye() + 4.0f * d);
    expect_vec(front.dir, -d);  // looking back at the face
    expect_vec(front.up, {0.0f, 1.0f, 0.0f});
}

TEST(View, ThirdPersonStopsShortOfTerrain) {
    struct Case {
        const char* name;
        std::uint8_t perspective;
        Block wall;
        int wall_z;           // wall cells fill this z row
        float want_from_eye;  // signed along z
    };
    // The eye is at z = 4.0: a wall in row 5 is 1.0 behind, a wall in row 2 is 1.0 in front (its face at z = 3).
    const Case cases[] = {
        {"stone behind", 1, Block::Stone, 5, 0.75f},
        {"glass behind stops the rays too", 1, Block::Glass, 5, 0.75f},
        {"leaves behind", 1, Block::OakLeaves, 5, 0.75f},
        {"stone in front", 2, Block::Stone, 2, -0.75f},
        {"water is passed", 1, Block::Water, 5, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.fill({4, 60, c.wall_z}, {12, 70, c.wall_z}, c.wall);
        const Cam cam = s.cam(c.perspective);
        expect_vec(cam.pos, s.eye() + glm::vec3(0.0f, 0.0f, c.want_from_eye), 1e-4f);
    }
}

TEST(View, HeadInsideABlockKeepsTheCameraAtTheHead) {
    struct Case {
        const char* name;
        Block block;
        float want;
    };
    const Case cases[] = {
        // The eye cell is solid: arm 0.2, then one step in because the cell behind is solid as well.
        {"stone", Block::Stone, 0.1f},
        // Glass counts as open for the cell test, but the rays start inside it and hit at once.
        {"glass", Block::Glass, 0.15f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.fill({5, 62, 1}, {11, 68, 7}, c.block);
        const Cam cam = s.cam(1);
        expect_vec(cam.pos, s.eye() + glm::vec3(0.0f, 0.0f, c.want), 1e-4f);
        expect_vec(cam.dir, {0.0f, 0.0f, -1.0f});
    }
}

TEST(View, UnloadedAndOutOfWorldCellsAreOpen) {
    Scene s;
    s.world.chunks.clear();
    expect_vec(s.cam(1).pos, s.eye() + glm::vec3(0.0f, 0.0f, 4.0f));
    s.world.chunks[{0, 0}] = Chunk{};
    s.player.pos = {8.0f, 127.0f, 8.0f};
    s.player.pitch = -1.5f;  // looking down: the arm goes up, out of the world
    const Cam cam = s.cam(1);
    EXPECT_NEAR(glm::length(cam.pos - s.eye()), 4.0f, 1e-4f);
}

TEST(View, CameraSeeThroughSet) {
    int open = 0;
    for (int b = 0; b < blocks::COUNT; ++b) open += view::camera_see_through(static_cast<Block>(b));
    EXPECT_EQ(open, 23);
    EXPECT_TRUE(view::camera_see_through(Block::StormPylon));
    EXPECT_FALSE(view::camera_see_through(Block::Lantern));
    EXPECT_FALSE(view::camera_see_through(Block::SkyGateFrame));
}

}  // namespace
}  // namespace qm
