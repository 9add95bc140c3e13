/*
 * Builds each creature's model as oriented, textured boxes appended to a DynBatch. `build` derives
 * a tip angle from the death timer, samples world light at the creature's middle height and sets
 * up a Builder holding the yaw-derived right, up and forward axes and the creature's tint. It then
 * dispatches on kind to one of seven body-plan functions. Each plan places boxes in model space
 * through the Builder, whose `box` tips, rotates and moves them into the world and whose `limb`
 * and `on_limb` swing a box about a pivot. The leg swing `s` is computed once in `build`; some
 * plans read walk_phase or age directly instead.
 */
#include "mob_models.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

namespace qm::mob_models {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr std::int32_t NONE = -1;
constexpr Rgba8 HURT{255, 120, 120, 255};
constexpr Rgba8 BURNING{255, 170, 110, 255};
constexpr Rgba8 HORN{230, 226, 210, 255};

// Indexed by the kind byte with exactly KIND_COUNT entries, which is why `tint` checks the kind
// before reading it.
constexpr std::array<Rgba8, KIND_COUNT> KIND_TINT = {{
    {255, 255, 255, 255},  // zombie
    {255, 255, 255, 255},  // spider
    {255, 255, 255, 255},  // pig
    {255, 255, 255, 255},  // cow
    {255, 255, 255, 255},  // gale
    {255, 150, 90, 255},   // ember spider
    {255, 120, 60, 255},   // ember gale
    {150, 140, 135, 255},  // ember guard
    {205, 180, 245, 255},  // drifter
    {235, 240, 255, 255},  // stormling
    {255, 255, 255, 255},  // tempest warden
}};

using Tiles = std::array<std::int32_t, 6>;  // per face −x, +x, −y, +y, −z, +z; NONE leaves it out
using Axes = std::array<glm::vec3, 3>;      // in model space (right, up, forward)

// The box keeps the model's own axes, but these still pass through `world_dir`, so it follows yaw
// and death tip.
constexpr Axes UPRIGHT = {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};

Tiles all(std::int32_t t) { return {t, t, t, t, t, t}; }
Tiles with_front(std::int32_t t, std::int32_t front) { return {t, t, t, t, t, front}; }

// Places model-space boxes in the world: position + r·R + u·U + f·F, after the tip of a dead creature.
struct Builder {
    DynBatch& batch;
    glm::vec3 position;
    glm::vec3 r, u, f;
    float tip_cos, tip_sin;
    Light light;
    Rgba8 tint;

    // Rotates in the right–up plane by the tip angle: at tip π/2, up (0,1,0) becomes (1,0,0), so a
    // dead creature lies on its side.
    glm::vec3 tipped(glm::vec3 m) const { return {m.x * tip_cos + m.y * tip_sin, -m.x * tip_sin + m.y * tip_cos, m.z}; }
    // Used both for box centres (as offsets from `position`) and for box axes, so placement and
    // orientation share one transform.
    glm::vec3 world_dir(glm::vec3 m) const {
        const glm::vec3 t = tipped(m);
        return t.x * r + t.y * u + t.z * f;
    }

    void box(glm::vec3 centre, glm::vec3 half, const Axes& axes, const Tiles& tiles, bool glow = false,
             std::optional<Rgba8> own_tint = std::nullopt) const {
        std::array<UvRect, 6> faces{};
        for (std::size_t i = 0; i < 6; ++i)
            faces[i] = tiles[i] == NONE ? UvRect{0, 0, 0, 0} : tile_rect(static_cast<std::uint16_t>(tiles[i]));
        // A glowing box sets both levels to 15, whatever light was sampled at the creature.
        const std::uint8_t sky = glow ? 15 : light.sky;
        const std::uint8_t blk = glow ? 15 : light.block;
        batch.add_box(position + world_dir(centre), half, {world_dir(axes[0]), world_dir(axes[1]), world_dir(axes[2])},
                      faces, sky, blk, own_tint.value_or(tint), 0);
    }

    // A limb of half length `len` hanging from `pivot`, swung by θ: positive θ brings its lower end forward.
    void limb(glm::vec3 pivot, float len, float theta, glm::vec3 half, const Tiles& tiles) const {
        // With d equal to the half length, the box's upper end sits exactly at the pivot.
        on_limb(pivot, len, theta, half, tiles);
    }
    // A box on a swung limb, `d` below the pivot along it.
    void on_limb(glm::vec3 pivot, float d, float theta, glm::vec3 half, const Tiles& tiles) const {
        // Rotation about the right axis: the downward offset (0,−d,0) becomes (0,−d·c, d·s), so at
        // θ = 0 the box hangs straight down and at θ = π/2 it points forward (+z).
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        box(pivot + glm::vec3(0.0f, -d * c, d * s), half, {glm::vec3(1, 0, 0), glm::vec3(0, c, -s), glm::vec3(0, s, c)},
            tiles);
    }
};

// Tiers 0..17 map to tiles 169..186; any higher tier gets tile 0.
std::int32_t armor_tile(std::uint8_t tier) { return tier < 187 - 169 ? 169 + tier : 0; }

void humanoid(const Builder& b, const MobLook& mob, float s) {
    // The legs swing opposite ways, +s and −s.
    b.limb({-0.12f, 0.75f, 0.0f}, 0.375f, s, {0.12f, 0.375f, 0.12f}, all(161));
    b.limb({0.12f, 0.75f, 0.0f}, 0.375f, -s, {0.12f, 0.375f, 0.12f}, all(161));
    b.box({0.0f, 1.12f, 0.0f}, {0.25f, 0.37f, 0.13f}, UPRIGHT, all(160));
    // Arms held straight out in front, swaying slightly against the legs.
    b.limb({-0.37f, 1.42f, 0.0f}, 0.35f, 1.45f - 0.1f * s, {0.12f, 0.35f, 0.12f}, all(158));
    b.limb({0.37f, 1.42f, 0.0f}, 0.35f, 1.45f + 0.1f * s, {0.12f, 0.35f, 0.12f}, all(158));
    b.box({0.0f, 1.75f, 0.0f}, {0.25f, 0.25f, 0.25f}, UPRIGHT, with_front(158, 159));

    const auto& [helm, chest, legs, boots] = mob.armor;
    // The helm's half size 0.29 is larger than the head's 0.25, so it encloses the head; its front
    // face is left out.
    if (helm) b.box({0.0f, 1.75f, 0.0f}, glm::vec3(0.29f), UPRIGHT, with_front(armor_tile(*helm), NONE));
    if (chest) b.box({0.0f, 1.12f, 0.0f}, {0.28f, 0.4f, 0.16f}, UPRIGHT, all(armor_tile(*chest)));
    for (const float side : {-1.0f, 1.0f}) {
        const glm::vec3 hip(0.12f * side, 0.75f, 0.0f);
        // Each armour piece takes the same angle as the leg on its side so that it moves with that
        // leg; 0.255 and 0.655 below the hip put legs and boots along the 0.75-long leg.
        const float theta = side < 0 ? s : -s;
        if (legs) b.on_limb(hip, 0.255f, theta, {0.145f, 0.26f, 0.145f}, all(armor_tile(*legs)));
        if (boots) b.on_limb(hip, 0.655f, theta, {0.155f, 0.11f, 0.155f}, all(armor_tile(*boots)));
    }
}

void quadruped(const Builder& b, bool cow, float s) {
    // Cow and pig share one layout and differ only in sizes, skin tile and the cow's horns.
    const std::int32_t skin = cow ? 166 : 164;
    const float x = cow ? 0.26f : 0.2f;
    const float y = cow ? 0.55f : 0.3f;
    const float z = cow ? 0.5f : 0.36f;
    const float len = cow ? 0.275f : 0.15f;
    b.box({0.0f, cow ? 0.9f : 0.55f, 0.0f}, cow ? glm::vec3(0.36f, 0.33f, 0.62f) : glm::vec3(0.3f, 0.25f, 0.48f),
          UPRIGHT, all(skin));
    // Diagonal legs move together.
    const glm::vec3 leg_half(0.1f, len, 0.1f);
    b.limb({-x, y, z}, len, s, leg_half, all(skin));
    b.limb({x, y, z}, len, -s, leg_half, all(skin));
    b.limb({-x, y, -z}, len, -s, leg_half, all(skin));
    b.limb({x, y, -z}, len, s, leg_half, all(skin));
    if (cow) {
        b.box({0.0f, 1.15f, 0.82f}, {0.26f, 0.26f, 0.2f}, UPRIGHT, with_front(skin, 167));
        // The HORN tint replaces the creature's tint, so the horns keep their colour while hurt or
        // burning.
        b.box({-0.3f, 1.39f, 0.82f}, {0.05f, 0.08f, 0.05f}, UPRIGHT, all(185), false, HORN);
        b.box({0.3f, 1.39f, 0.82f}, {0.05f, 0.08f, 0.05f}, UPRIGHT, all(185), false, HORN);
    } else {
        b.box({0.0f, 0.63f, 0.68f}, {0.24f, 0.24f, 0.22f}, UPRIGHT, with_front(skin, 165));
    }
}

// Builds an orthonormal-style frame whose y axis runs from p to q, with x perpendicular to it in
// the x–y plane and z perpendicular to both.
void spider_segment(const Builder& b, glm::vec3 p, glm::vec3 q) {
    const float len = glm::length(q - p);
    // A zero-length segment falls back to pointing up.
    const glm::vec3 y = len > 0.0f ? (q - p) / len : glm::vec3(0.0f, 1.0f, 0.0f);
    glm::vec3 x(-y.y, y.x, 0.0f);
    const float xl = glm::length(x);
    x = xl > 0.0f ? x / xl : glm::vec3(0.0f);
    const glm::vec3 z(-y.z * x.y, y.z * x.x, y.x * x.y - y.y * x.x);
    // Half length len/2 about the midpoint makes the thin box span exactly from p to q.
    b.box((p + q) / 2.0f, {0.05f, len / 2.0f, 0.05f}, {x, y, z}, all(162));
}

void spider(const Builder& b, const MobLook& mob) {
    b.box({0.0f, 0.5f, -0.35f}, {0.42f, 0.3f, 0.5f}, UPRIGHT, all(162));
    b.box({0.0f, 0.5f, 0.3f}, {0.22f, 0.2f, 0.18f}, UPRIGHT, all(162));
    b.box({0.0f, 0.52f, 0.6f}, {0.26f, 0.24f, 0.2f}, UPRIGHT, with_front(162, 163));
    // Every leg has its own phase; at rest the front pair slants back and the rear pair forward.
    for (int i = 0; i < 4; ++i) {
        const float fi = static_cast<float>(i);
        for (const float side : {-1.0f, 1.0f}) {
            // The rest spread runs from −0.525 (i = 0) to +0.525 (i = 3); the swing has amplitude
            // 0.25·walk_amount, with each leg offset 1.3 rad by index and ±1 rad by side.
            const float alpha =
                (fi - 1.5f) * 0.35f + 0.25f * std::sin(1.5f * mob.walk_phase + 1.3f * fi + side) * mob.walk_amount;
            const glm::vec3 d(side * std::cos(alpha), 0.0f, std::sin(alpha));
            const glm::vec3 hip(0.2f * side, 0.5f, 0.45f - 0.22f * fi);
            // The knee rises 0.25 and the foot drops 0.75, so the foot lands at y = 0.5 + 0.25 −
            // 0.75 = 0, 0.9 out from the hip.
            const glm::vec3 knee = hip + 0.45f * d + glm::vec3(0.0f, 0.25f, 0.0f);
            const glm::vec3 foot = knee + 0.45f * d + glm::vec3(0.0f, -0.75f, 0.0f);
            spider_segment(b, hip, knee);
            spider_segment(b, knee, foot);
        }
    }
}

void gale(const Builder& b, const MobLook& mob) {
    // Uses walk_phase directly, so the gale keeps spinning whatever walk_amount is.
    const float phi = mob.walk_phase;
    // The cube spins one way, the rods circle the other way and bob twice per turn.
    b.box({0.0f, 0.7f, 0.0f}, glm::vec3(0.28f),
          {glm::vec3(std::cos(phi), 0, std::sin(phi)), glm::vec3(0, 1, 0), glm::vec3(-std::sin(phi), 0, std::cos(phi))},
          all(66), true);
    for (int k = 0; k < 3; ++k) {
        // The three rods sit 2π/3 apart.
        const float a = static_cast<float>(k) * 2.0f * PI / 3.0f - 1.6f * phi;
        b.box({0.62f * std::cos(a), 0.7f + 0.15f * std::sin(2.0f * a), 0.62f * std::sin(a)}, {0.06f, 0.32f, 0.06f},
              UPRIGHT, all(67));
    }
}

void drifter(const Builder& b, const MobLook& mob, float s) {
    // Bob of ±0.08 with a period of π seconds of age.
    const float h = 0.08f * std::sin(2.0f * mob.age);
    // The forward shift of the stacked boxes shrinks going up (0.135·s, 0.09·s, 0.045·s, 0), so
    // the column sways from the bottom.
    b.box({0.0f, 0.55f + h, 0.135f * s}, {0.14f, 0.22f, 0.112f}, UPRIGHT, all(82));
    b.box({0.0f, 0.95f + h, 0.09f * s}, {0.2f, 0.22f, 0.16f}, UPRIGHT, all(82));
    b.box({0.0f, 1.4f + h, 0.045f * s}, {0.26f, 0.22f, 0.208f}, UPRIGHT, all(82));
    b.box({0.0f, 1.85f + h, 0.0f}, {0.28f, 0.22f, 0.224f}, UPRIGHT, all(82));
    b.limb({-0.36f, 2.0f + h, 0.0f}, 0.4f, 0.5f - 0.3f * s, {0.06f, 0.4f, 0.06f}, all(82));
    b.limb({0.36f, 2.0f + h, 0.0f}, 0.4f, 0.5f + 0.3f * s, {0.06f, 0.4f, 0.06f}, all(82));
    b.box({0.0f, 2.3f + h, 0.0f}, glm::vec3(0.22f), UPRIGHT, with_front(82, 66), true);
}

void stormling(const Builder& b, const MobLook& mob) {
    // Rock angle up to ±0.7 rad, not scaled by walk_amount.
    const float psi = 0.7f * std::sin(mob.walk_phase);
    const float c = std::cos(psi);
    const float s = std::sin(psi);
    b.box({0.0f, 0.3f, 0.0f}, {0.16f, 0.14f, 0.38f}, UPRIGHT, all(82));
    b.box({0.0f, 0.42f, 0.42f}, glm::vec3(0.12f), UPRIGHT, with_front(82, 66));
    // One span through (0, 0.3, 0) rocking about the forward axis: as one tip dips the other rises.
    const glm::vec3 wing_half(0.42f, 0.03f, 0.22f);
    const glm::vec3 fwd(0, 0, 1);
    b.box({-0.55f * c, 0.3f - 0.55f * s, 0.0f}, wing_half, {glm::vec3(c, s, 0), glm::vec3(-s, c, 0), fwd}, all(67));
    // The right wing's up axis is negated, mirroring it across the span.
    b.box({0.55f * c, 0.3f + 0.55f * s, 0.0f}, wing_half, {glm::vec3(c, s, 0), glm::vec3(s, -c, 0), fwd}, all(67));
}

void warden(const Builder& b, const MobLook& mob, float s) {
    // Legs hang 2·0.65 from pivots at 1.3, so at rest they reach y = 0.
    b.limb({-0.3f, 1.3f, 0.0f}, 0.65f, 0.6f * s, {0.22f, 0.65f, 0.22f}, all(82));
    b.limb({0.3f, 1.3f, 0.0f}, 0.65f, -0.6f * s, {0.22f, 0.65f, 0.22f}, all(82));
    b.box({0.0f, 2.05f, 0.0f}, {0.62f, 0.75f, 0.38f}, UPRIGHT, all(82));
    b.limb({-0.85f, 2.65f, 0.0f}, 0.75f, 0.3f - 0.3f * s, {0.22f, 0.75f, 0.22f}, all(82));
    b.limb({0.85f, 2.65f, 0.0f}, 0.75f, 0.3f + 0.3f * s, {0.22f, 0.75f, 0.22f}, all(82));
    b.box({0.0f, 3.1f, 0.0f}, {0.32f, 0.3f, 0.32f}, UPRIGHT, all(66), true);
    for (int k = 0; k < 4; ++k) {
        // Four rods, a quarter turn apart, orbit at radius 1.4 at 1.7 rad per second of age and
        // bob twice per turn.
        const float a = 1.7f * mob.age + static_cast<float>(k) * PI / 2.0f;
        b.box({1.4f * std::cos(a), 2.0f + 0.6f * std::sin(2.0f * a), 1.4f * std::sin(a)}, {0.08f, 0.4f, 0.08f}, UPRIGHT,
              all(67));
    }
}

}  // namespace

Rgba8 tint(const MobLook& mob) {
    Rgba8 t = mob.kind < KIND_COUNT ? KIND_TINT[mob.kind] : Rgba8{255, 255, 255, 255};
    // Order decides: hurt or dead replaces the kind tint, then burning replaces that only while
    // alive, so a dead burning creature shows HURT.
    if (mob.hurt_flash > 0.0f || !mob.alive) t = HURT;
    if (mob.burn > 0.0f && mob.alive) t = BURNING;
    return t;
}

void build(const MobLook& mob, DynBatch& batch, const World& world) {
    // Returns before HALF_HEIGHT is indexed with an out-of-range kind.
    if (mob.kind >= KIND_COUNT) return;
    // The tip reaches its full π/2 after 0.25 s of death; at 0.125 s it is π/4.
    const float tip = std::clamp(4.0f * mob.death_timer, 0.0f, 1.0f) * PI / 2.0f;
    const Light light =
        world.light_at(floor_i32(mob.pos.x), floor_i32(mob.pos.y + HALF_HEIGHT[mob.kind]), floor_i32(mob.pos.z));
    // At yaw 0, right is +x and forward is −z, matching the forward direction given on MobLook.
    const Builder b{batch,
                    glm::vec3(mob.pos.x, mob.pos.y, mob.pos.z),
                    glm::vec3(std::cos(mob.yaw), 0.0f, std::sin(mob.yaw)),
                    glm::vec3(0.0f, 1.0f, 0.0f),
                    glm::vec3(std::sin(mob.yaw), 0.0f, -std::cos(mob.yaw)),
                    std::cos(tip),
                    std::sin(tip),
                    light,
                    tint(mob)};
    // Swing up to 0.8 rad, zero when walk_amount is 0.
    const float s = 0.8f * std::sin(mob.walk_phase) * mob.walk_amount;
    // Kinds sharing a body plan differ only in their tint.
    switch (mob.kind) {
        case ZOMBIE:
        case EMBER_GUARD: humanoid(b, mob, s); break;
        case SPIDER:
        case EMBER_SPIDER: spider(b, mob); break;
        case PIG: quadruped(b, false, s); break;
        case COW: quadruped(b, true, s); break;
        case GALE:
        case EMBER_GALE: gale(b, mob); break;
        case DRIFTER: drifter(b, mob, s); break;
        case STORMLING: stormling(b, mob); break;
        case TEMPEST_WARDEN: warden(b, mob, s); break;
        default: break;
    }
}

}  // namespace qm::mob_models
