/*
 * Builds the play camera from the player's body, the settings and the frame clock, and recomputes
 * it on every call. First person uses the bobbed and shaken eye directly. Either third-person view
 * pulls the camera back along an arm. arm_length finds how far that arm reaches by casting five
 * parallel rays through the world, then stepping back out of any cell that camera_see_through does
 * not count as open.
 */
#include "view.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

#include "session.hpp"
#include "player.hpp"
#include "settings.hpp"
#include "world.hpp"

namespace qm::view {

namespace {

// camera_see_through does a linear search of this list, so any block left out of it stops the
// camera in the single-cell test.
constexpr std::array<Block, 23> CAMERA_SEE_THROUGH = {
    Block::Air,        Block::Water,      Block::OakLeaves,    Block::BirchLeaves,  Block::PineNeedles,
    Block::Ice,        Block::Cactus,     Block::Glass,        Block::Torch,        Block::TallGrass,
    Block::RedTulip,   Block::Buttercup,  Block::Lava,         Block::DeadBush,     Block::Bluebell,
    Block::Fern,       Block::Anvil,      Block::ChippedAnvil, Block::DamagedAnvil, Block::SpawnerCage,
    Block::GlowPortal, Block::StormPylon, Block::SkyGate,
};

constexpr float ARM_LENGTH = 4.0f;
constexpr float ARM_MIN = 0.15f;

// Zero, infinite or undefined lengths give the zero vector; callers pick their own fall-back.
glm::vec3 normalise(glm::vec3 v) {
    const float len = glm::length(v);
    // !(len > 0) also rejects NaN, because every comparison with NaN is false.
    if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec3(0.0f);
    return v / len;
}

bool is_zero(glm::vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool solid_at(const World& world, glm::vec3 p) {
    // World::get reads cells above or below the world and in unloaded chunks as Air: open.
    return !camera_see_through(world.get(floor_i32(p.x), floor_i32(p.y), floor_i32(p.z)));
}

// How far the arm reaches along v from the eye before terrain stops it.
float arm_length(const World& world, glm::vec3 eye, glm::vec3 v) {
    // This is the horizontal axis at right angles to v. It is zero when v points straight up or
    // down, so the x axis takes its place.
    glm::vec3 side = normalise(glm::vec3(-v.z, 0.0f, v.x));
    if (is_zero(side)) side = glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 lift = normalise(glm::cross(side, v));
    const glm::vec3 a = 0.2f * side;
    const glm::vec3 b = 0.2f * lift;
    // The probes are the eye plus four corners set 0.2 out along side and lift. A wall that only
    // one corner grazes still shortens the arm.
    const std::array<glm::vec3, 5> probes = {eye, eye + a + b, eye - a + b, eye + a - b, eye - a - b};

    float len = ARM_LENGTH;
    for (const glm::vec3& start : probes) {
        if (solid_at(world, start)) {
            // A probe that starts inside a cell that is not open caps the arm at 0.2 instead of
            // casting a ray.
            len = std::min(len, 0.2f);
            continue;
        }
        const auto hit = world.raycast({start.x, start.y, start.z}, {v.x, v.y, v.z}, 4.0f);
        if (!hit) continue;
        // The arm stops 0.25 short of the surface it hits: a hit at 3.0 gives 2.75. A NaN distance
        // is ignored.
        const float reach = hit->distance - 0.25f;
        if (!std::isnan(reach)) len = std::min(len, reach);
    }
    len = std::max(len, ARM_MIN);
    // Rays pass see-through blocks that a single cell may still count as solid; step out of those.
    while (len > ARM_MIN && solid_at(world, eye + v * len)) len -= 0.1f;
    return len;
}

}  // namespace

bool camera_see_through(Block block) {
    return std::find(CAMERA_SEE_THROUGH.begin(), CAMERA_SEE_THROUGH.end(), block) != CAMERA_SEE_THROUGH.end();
}

Cam camera(const World& world, const Player& player, std::uint8_t perspective, float shake, const Settings& settings,
           const Screen& screen) {
    const bool third = perspective == 1 || perspective == 2;
    const float yaw = player.yaw;
    const float pitch = player.pitch;
    // Yaw 0 gives right = (1,0,0), and at pitch 0 it gives dir = (0,0,-1).
    const glm::vec3 right(std::cos(yaw), 0.0f, std::sin(yaw));

    float sway = 0.0f, lift = 0.0f, bob_roll = 0.0f;
    if (settings.view_bobbing && !player.flying) {
        const float phase = player.bob_phase;
        const float amount = player.walk_amount;
        sway = 0.045f * std::sin(phase) * amount;
        // |sin 2·phase| is never negative, so the lift only lowers the eye, and it does so twice
        // per sway cycle.
        lift = -0.06f * std::fabs(std::sin(2.0f * phase)) * amount;
        bob_roll = 0.012f * std::sin(phase) * amount;
    }
    glm::vec3 shaken(0.0f);
    if (shake > 0.0f) {
        const float t = static_cast<float>(screen.clock) * 40.0f;
        // The shake runs three axes at different multiples of clock·40, each with amplitude
        // 0.12·shake.
        shaken = 0.12f * shake * glm::vec3(std::sin(t), std::cos(1.3f * t), std::sin(0.7f * t));
    }
    // Third person drops sway and lift but keeps the shake.
    if (third) sway = lift = 0.0f;

    const glm::vec3 eye = glm::vec3(player.pos.x, player.pos.y + player.eye_height, player.pos.z) + shaken +
                          glm::vec3(right.x * sway, lift, right.z * sway);
    const glm::vec3 dir(std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));

    Cam cam;
    cam.fov_deg = settings.fov + player.fov_kick;
    // The far plane is 16 per unit of render distance plus 24: a render distance of 8 gives 152.
    cam.far = static_cast<float>(settings.render_distance) * 16.0f + 24.0f;
    // The height floors at 1 and the ratio at 0.1, so a zero-size window still gives a finite
    // aspect.
    cam.aspect = std::max(screen.width / std::max(screen.height, 1.0f), 0.1f);

    if (!third) {
        const float roll = bob_roll + (settings.damage_tilt ? 0.12f * player.damage_tilt : 0.0f);
        const glm::vec3 u0 = normalise(glm::cross(right, dir));
        // Mixing right into up turns up about dir by the roll. The roll is the bob plus, when
        // damage tilt is enabled, 0.12 × damage_tilt.
        glm::vec3 up = normalise(u0 * std::cos(roll) + right * std::sin(roll));
        if (is_zero(up)) up = glm::vec3(0.0f, 1.0f, 0.0f);
        cam.pos = eye;
        cam.dir = dir;
        cam.up = up;
        cam.near = 0.05f;
        return cam;
    }

    // Perspective 1 pulls back along -dir and perspective 2 pushes out along dir. Both look along
    // -arm, so from the front the camera faces the player.
    const glm::vec3 arm = perspective == 1 ? -dir : dir;
    cam.pos = eye + arm * arm_length(world, eye, arm);
    cam.dir = -arm;
    cam.up = glm::vec3(0.0f, 1.0f, 0.0f);
    cam.near = 0.1f;
    return cam;
}

Cam session_camera(const Session& session, const Settings& settings, const Screen& screen) {
    return camera(session.world, session.player, session.perspective, session.shake, settings, screen);
}

}  // namespace qm::view
